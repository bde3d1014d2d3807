// A pdfhost process of the tests' own, for the tests that watch or end it
// from outside while it runs: started with extra environment settings and
// its standard output and error in files, waited for within a bound.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

extern char** environ;

namespace load_support {

class HostProcess {
public:
    // Starts pdfhost with `args`; `env` entries ("NAME=value") come on top
    // of this process's environment. `out` and `err` receive its standard
    // output and error ("" for /dev/null).
    HostProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                const std::string& out = "", const std::string& err = "") {
        std::vector<std::string> argStrings = {testing_support::pdfhostExe()};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argStrings) argv.push_back(a.data());
        argv.push_back(nullptr);

        auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
        std::vector<std::string> envStrings;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (std::none_of(env.begin(), env.end(), [&](const std::string& mine) {
                    return nameOf(mine) == nameOf(entry);
                }))
                envStrings.push_back(entry);
        }
        envStrings.insert(envStrings.end(), env.begin(), env.end());
        std::vector<char*> envp;
        for (std::string& e : envStrings) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        const std::string outPath = out.empty() ? "/dev/null" : out;
        const std::string errPath = err.empty() ? "/dev/null" : err;
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&files, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        if (posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&files);
    }
    ~HostProcess() {
        if (running()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status_, 0);
        }
    }
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    bool running() const { return started() && !ended_; }

    // Whether the process has ended, without waiting.
    bool poll() {
        if (running() && ::waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
        return ended_;
    }
    // Waits for the end, at most `bound`; then kills it. False if it had to
    // be killed.
    bool waitWithin(std::chrono::seconds bound) {
        const auto until = std::chrono::steady_clock::now() + bound;
        while (!poll()) {
            if (std::chrono::steady_clock::now() >= until) {
                kill(SIGKILL);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // Stops the process where it is (SIGSTOP) and waits until it has
    // stopped. False when it had ended already.
    bool stop() {
        if (poll() || !running()) return false;
        ::kill(pid_, SIGSTOP);
        int status = 0;
        if (::waitpid(pid_, &status, WUNTRACED) != pid_) return false;
        if (WIFSTOPPED(status)) return true;
        status_ = status;
        ended_ = true;
        return false;
    }
    // Sends `signal`; for SIGKILL, waits for the end as well.
    void kill(int signal) {
        if (!running()) return;
        ::kill(pid_, signal);
        if (signal == SIGKILL) {
            ::waitpid(pid_, &status_, 0);
            ended_ = true;
        }
    }

    // Once ended: the exit status, or -1 when a signal ended it.
    int exitStatus() const { return ended_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
    bool killed() const { return ended_ && WIFSIGNALED(status_) && WTERMSIG(status_) == SIGKILL; }

private:
    pid_t pid_ = -1;
    int status_ = 0;
    bool ended_ = false;
};

}  // namespace load_support
