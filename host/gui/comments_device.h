// A write-only filter in front of a PostScript job that runs a hook just
// before the header's "%%EndComments" line, so that the hook can add header
// comments of its own.
//
// The line is recognised at the start of a line (the job's first byte, or
// after CR or LF) however the producer splits its writes; bytes pass
// through unchanged and in order. The hook runs at most once, and never
// when the job has no such line.
//
// Plain C++, no Qt: a print writes its job through it straight into the
// target file.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace host::gui {

class CommentsDevice {
public:
    // Writes bytes into the job's target; false when they were not all written.
    using Target = std::function<bool(const char* data, std::size_t len)>;

    CommentsDevice(Target target, std::function<void()> beforeEndComments);

    void write(const char* data, std::size_t len);
    // Passes on what is held back; call once the producer is done.
    void finish();
    // Whether every write to the target succeeded.
    bool ok() const { return m_ok; }
    bool hookRan() const { return m_hookRan; }

private:
    void pass(const char* data, std::size_t len);

    Target m_target;
    std::function<void()> m_hook;
    std::string m_held;         // bytes that may still end in a split marker
    bool m_atLineStart = true;  // the byte before m_held ends a line
    bool m_hookRan = false;
    bool m_ok = true;
};

}  // namespace host::gui
