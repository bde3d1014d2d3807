// Waiting for a page view's renderer: the view paints what is rendered so
// far and the renderer works on its own thread, so a test that reads the
// view's pixels first lets the event loop run until every page in view is
// shown finished.
#pragma once

#include <QTest>

#include "host/gui/page_view.h"

namespace testing_support {

// True once every page in view shows finished; false after `ms`.
inline bool waitForPages(host::gui::PageView* view, int ms = 60000) {
    return QTest::qWaitFor([view] { return view->rendered(); }, ms);
}

}  // namespace testing_support
