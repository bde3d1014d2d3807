// The one Qt application a test program needs for widgets, on the offscreen
// platform (unless the environment chose another), as the headless host
// runs.
#pragma once

#include <QApplication>

#include <cstdlib>
#include <memory>
#include <string>

namespace testing_support {

class OffscreenApp {
public:
    explicit OffscreenApp(const char* programName) : name_(programName) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        argv_[0] = name_.data();
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    OffscreenApp(const OffscreenApp&) = delete;
    OffscreenApp& operator=(const OffscreenApp&) = delete;

private:
    // QApplication keeps references to argc and argv for its lifetime.
    std::string name_;
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> app_;
};

}  // namespace testing_support
