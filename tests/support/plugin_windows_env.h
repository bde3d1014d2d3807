// The program-wide setting of the plug-in's widget tests: a configuration
// folder of the tests' own (so no test reads or writes the user's
// preferences), the offscreen application and the host's desktop. At the
// end the plug-in's windows are closed by the given function, then every
// open document, then the rest goes in reverse order.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "host/av/host_av.h"
#include "host/gui/qt_desktop.h"
#include "tests/support/offscreen_app.h"
#include "tests/support/test_support.h"

namespace testing_support {

class PluginWindowsEnv : public ::testing::Environment {
public:
    PluginWindowsEnv(const char* appName, std::function<void()> closeWindows)
        : m_appName(appName), m_closeWindows(std::move(closeWindows)) {}
    void SetUp() override {
        m_config = std::make_unique<TempDir>();
        setenv("XDG_CONFIG_HOME", m_config->path().c_str(), 1);
        m_app = std::make_unique<OffscreenApp>(m_appName);
        s_desktop = std::make_unique<host::gui::QtDesktop>(true);
    }
    void TearDown() override {
        m_closeWindows();
        for (AVDoc doc : std::vector<AVDoc>(host::av::documents())) host::av::closeDocument(doc);
        s_desktop.reset();
        m_app.reset();
        m_config.reset();
    }
    static host::gui::QtDesktop* desktop() { return s_desktop.get(); }

private:
    const char* m_appName;
    std::function<void()> m_closeWindows;
    std::unique_ptr<TempDir> m_config;
    std::unique_ptr<OffscreenApp> m_app;
    static inline std::unique_ptr<host::gui::QtDesktop> s_desktop;
};

}  // namespace testing_support
