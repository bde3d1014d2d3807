// Choosing an item of a combo box as a person does: a click opens its
// drop-down list, the arrow keys go to the item and Enter takes it.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QTest>

namespace testing_support {

inline void chooseComboItem(QComboBox* combo, int index) {
    QTest::mouseClick(combo, Qt::LeftButton);
    QAbstractItemView* view = combo->view();
    ASSERT_TRUE(view->isVisible());
    for (int i = view->currentIndex().row(); i < index; ++i) QTest::keyClick(view, Qt::Key_Down);
    for (int i = view->currentIndex().row(); i > index; --i) QTest::keyClick(view, Qt::Key_Up);
    QTest::keyClick(view, Qt::Key_Return);
}

}  // namespace testing_support
