#include "host/gui/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "host/core/host_core.h"
#include "host/pd/host_pd.h"

namespace host::gui {
namespace {

// The bytes of the settings file at `path` (none when it is absent), or
// nothing when it is not a settings file the host may read or replace.
std::optional<QByteArray> readWhole(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    // Looked at before it is opened: opening a FIFO or a device may wait,
    // or do something of its own.
    if (::stat(name.constData(), &st) != 0)
        return errno == ENOENT ? std::optional<QByteArray>(QByteArray()) : std::nullopt;
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxSettingsBytes) return std::nullopt;
    // Non-blocking, should a FIFO have taken its place meanwhile.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<QByteArray> bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // One byte more than the bound tells a file that grew past it.
        QByteArray read(std::min<qint64>(st.st_size, kMaxSettingsBytes) + 1, Qt::Uninitialized);
        qint64 size = 0;
        bool failed = false;
        while (size < read.size()) {
            const ssize_t got =
                ::read(fd, read.data() + size, static_cast<size_t>(read.size() - size));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                failed = got < 0;
                break;
            }
            size += got;
        }
        if (!failed && size < read.size()) bytes = read.left(size);
    }
    ::close(fd);
    return bytes;
}

}  // namespace

QVariant readSetting(const QString& path, const QString& key) {
    const std::optional<QByteArray> bytes = readWhole(path);
    if (!bytes || bytes->isEmpty()) return {};
    QTemporaryDir copyDir;
    QFile copy(copyDir.filePath("settings.ini"));
    if (!copyDir.isValid() || !copy.open(QIODevice::WriteOnly) ||
        copy.write(*bytes) != bytes->size())
        return {};
    copy.close();
    return QSettings(copy.fileName(), QSettings::IniFormat).value(key);
}

bool writeSetting(const QString& path, const QString& key, const QVariant& value) {
    const std::optional<QByteArray> bytes = readWhole(path);
    if (!bytes) return false;
    QTemporaryDir copyDir;
    const QString copy = copyDir.filePath("settings.ini");
    {
        QFile file(copy);
        if (!copyDir.isValid() || !file.open(QIODevice::WriteOnly) ||
            file.write(*bytes) != bytes->size())
            return false;
    }
    {
        QSettings settings(copy, QSettings::IniFormat);
        settings.setValue(key, value);
        settings.sync();
        if (settings.status() != QSettings::NoError) return false;
    }
    QFile file(copy);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray written = file.readAll();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    try {
        host::pd::writeTarget(
            QFile::encodeName(path).toStdString(), host::pd::SpecialTarget::refuse, [&](FILE* out) {
                if (std::fwrite(written.constData(), 1, static_cast<size_t>(written.size()), out) !=
                    static_cast<size_t>(written.size()))
                    host::raise(pdErrWriteFailed);
            });
    } catch (const HostError&) {
        return false;
    }
    return true;
}

}  // namespace host::gui
