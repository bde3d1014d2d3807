// A write-only device in front of a PostScript job that runs a hook just
// before the header's "%%EndComments" line, so that the hook can add header
// comments of its own.
//
// The line is recognised at the start of a line (the job's first byte, or
// after CR or LF) however the producer splits its writes; bytes pass
// through unchanged and in order. The hook runs at most once, and never
// when the job has no such line.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <functional>

namespace host::gui {

class CommentsDevice : public QIODevice {
    Q_OBJECT

public:
    // REQUIRES: `target` is open for writing and outlives this device.
    CommentsDevice(QIODevice* target, std::function<void()> beforeEndComments);

    // Passes on what is held back; call once the producer is done.
    void finish();
    // Whether every write to the target succeeded.
    bool ok() const { return m_ok; }
    bool hookRan() const { return m_hookRan; }

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override;

private:
    void pass(const char* data, qint64 len);

    QIODevice* m_target;
    std::function<void()> m_hook;
    QByteArray m_held;          // bytes that may still end in a split marker
    bool m_atLineStart = true;  // the byte before m_held ends a line
    bool m_hookRan = false;
    bool m_ok = true;
};

}  // namespace host::gui
