// The host's own settings file (pdfhost.ini, in the INI format of
// QSettings). It is read and written whole, and only while it is a regular
// file of at most kMaxSettingsBytes: anything else under its name (a FIFO,
// a device, a folder, a file larger than any the host writes) is never
// opened, never waited on and never replaced. QSettings reads and writes a
// private copy of the bytes, so that it never opens the file itself.
#pragma once

#include <QString>
#include <QVariant>

namespace host::gui {

// The host's settings are a few KiB (ten recent paths); a file larger than
// this is not one it wrote.
constexpr qint64 kMaxSettingsBytes = 1024 * 1024;

// The value of `key` in the settings file at `path`; invalid when the key
// is absent or the file is not one the host reads.
QVariant readSetting(const QString& path, const QString& key);
// Sets `key` to `value` in the settings file at `path` (made, with its
// folder, when absent), written atomically. Returns false when the file
// was left as it was: not one the host reads, or it could not be written.
bool writeSetting(const QString& path, const QString& key, const QVariant& value);

}  // namespace host::gui
