/*
 * Holds back job bytes until the marker turns up at a line start, then sends what precedes it,
 * runs the hook and sends the rest. From then on writes go straight to the target. finish() must
 * follow the last write, or the held tail is lost.
 */
#include "host/gui/comments_device.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace host::gui {
namespace {

constexpr std::string_view kMarker = "%%EndComments";

bool endsLine(char c) { return c == '\n' || c == '\r'; }

}  // namespace

CommentsDevice::CommentsDevice(Target target, std::function<void()> beforeEndComments)
    : m_target(std::move(target)), m_hook(std::move(beforeEndComments)) {}

void CommentsDevice::pass(const char* data, std::size_t len) {
    // One failed write clears `m_ok` for good, though later bytes are still offered.
    if (len > 0 && !m_target(data, len)) m_ok = false;
}

void CommentsDevice::write(const char* data, std::size_t len) {
    if (m_hookRan) {
        pass(data, len);
        return;
    }
    m_held.append(data, len);
    // Look for the marker at a line start among the held bytes.
    const std::string_view held(m_held);
    for (std::size_t i = 0; i + kMarker.size() <= held.size(); ++i) {
        // The byte before the first held one is already gone, so its line end is remembered in
        // `m_atLineStart`.
        const bool lineStart = i == 0 ? m_atLineStart : endsLine(held[i - 1]);
        if (lineStart && held.substr(i, kMarker.size()) == kMarker) {
            pass(held.data(), i);
            m_hookRan = true;
            m_hook();
            pass(held.data() + i, held.size() - i);
            m_held.clear();
            return;
        }
    }
    // Keep only what could be the beginning of a marker split across writes.
    const std::size_t keep = std::min(m_held.size(), kMarker.size() - 1);
    // The marker has 13 characters, so of 100 held bytes 88 go out and 12 stay.
    const std::size_t flush = m_held.size() - keep;
    if (flush > 0) {
        m_atLineStart = endsLine(m_held[flush - 1]);
        pass(m_held.data(), flush);
        m_held.erase(0, flush);
    }
}

void CommentsDevice::finish() {
    pass(m_held.data(), m_held.size());
    m_held.clear();
}

}  // namespace host::gui
