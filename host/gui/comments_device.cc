/*
 * Holds back the tail of the job while a marker could still begin in it, and passes the rest to
 * the target. Once the marker is found and the hook has run, later writes go straight through. A
 * job without the marker needs finish() to release its last bytes.
 */
#include "host/gui/comments_device.h"

#include <utility>

namespace host::gui {
namespace {

constexpr char kMarker[] = "%%EndComments";
constexpr qint64 kMarkerSize = sizeof(kMarker) - 1;

bool endsLine(char c) { return c == '\n' || c == '\r'; }

}  // namespace

CommentsDevice::CommentsDevice(QIODevice* target, std::function<void()> beforeEndComments)
    : m_target(target), m_hook(std::move(beforeEndComments)) {
    open(QIODevice::WriteOnly);
}

void CommentsDevice::pass(const char* data, qint64 len) {
    if (len > 0 && m_target->write(data, len) != len) m_ok = false;
}

// Reports len even when the target takes fewer bytes; the failure shows in ok() alone.
qint64 CommentsDevice::writeData(const char* data, qint64 len) {
    if (m_hookRan) {
        pass(data, len);
        return len;
    }
    m_held.append(data, len);
    // Look for the marker at a line start among the held bytes.
    for (qint64 i = 0; i + kMarkerSize <= m_held.size(); ++i) {
        const bool lineStart = i == 0 ? m_atLineStart : endsLine(m_held[i - 1]);
        if (lineStart && m_held.mid(i, kMarkerSize) == kMarker) {
            pass(m_held.constData(), i);
            // Set before the hook runs, so that bytes the hook writes to this device go straight
            // out, ahead of the marker.
            m_hookRan = true;
            m_hook();
            pass(m_held.constData() + i, m_held.size() - i);
            m_held.clear();
            return len;
        }
    }
    // Keep only what could be the beginning of a marker split across writes.
    const qint64 keep = std::min<qint64>(m_held.size(), kMarkerSize - 1);
    // With nothing held before, a 20-byte write without the marker passes 8 bytes and keeps 12,
    // one less than the marker's length.
    const qint64 flush = m_held.size() - keep;
    if (flush > 0) {
        m_atLineStart = endsLine(m_held[flush - 1]);
        pass(m_held.constData(), flush);
        m_held.remove(0, flush);
    }
    return len;
}

void CommentsDevice::finish() {
    pass(m_held.constData(), m_held.size());
    m_held.clear();
}

}  // namespace host::gui
