// Saving: the whole document goes to a temporary file beside the target,
// which is flushed to disk and renamed over the target. Until the rename
// the old file is untouched, and QPDF may go on reading objects lazily from
// it: it holds the old file open, and the rename leaves that inode alive.
// A print job and the host's settings are written by the same rules.
//
// What a save refuses, before anything is written: a target that is not a
// regular file once symbolic links are followed (a device, a FIFO, a
// folder), a file that is read-only (no write permission bit at all, or
// none for this process), a folder where no file may be made (no write
// permission bit at all, none for this process, or a read-only file
// system), and a path whose symbolic links loop. A print job is written
// straight into a FIFO or a character device instead, and refuses the rest
// alike. A save through a symbolic link replaces the file the link points
// at, or makes it when the link dangles, and leaves the link as it is.
// Nothing but a regular file is ever renamed over. The new file gets the
// old one's owner, group and mode, as far as the process may give them. A
// file with other hard links is split from them: the saved file is a new
// one, the other names keep the old contents.
//
// The temporary file has no name while it is written (O_TMPFILE), so a
// process killed then leaves nothing behind. It gets a name only for the
// moment between linking it into the folder and the rename; where the file
// system has no unnamed files it is named from the start. Either way the
// name is ".NAME.pdfhost-save-XXXXXX", and the file is locked while its
// save runs: every save removes such files in its folder that nobody
// holds locked, the leftovers of a killed save.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qpdf/QPDFWriter.hh>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <string_view>

#include "host/core/host_core.h"
#include "host/pd/pd_document.h"
#include "host/pd/pd_names.h"

namespace host::pd {
namespace {

constexpr std::string_view kTempMark = ".pdfhost-save-";
constexpr size_t kTempSuffix = 6;

// ".NAME.pdfhost-save-" followed by six characters.
bool isTempName(std::string_view name) {
    if (name.size() < 1 + kTempMark.size() + kTempSuffix || name[0] != '.') return false;
    const size_t at = name.size() - kTempSuffix - kTempMark.size();
    return at >= 1 && name.substr(at, kTempMark.size()) == kTempMark;
}

// What a failure to make a file in a folder means to the user.
ASErrorCode folderError(int error) {
    return error == EACCES || error == EPERM || error == EROFS ? pdErrFolderReadOnly
                                                               : pdErrWriteFailed;
}

std::string randomSuffix() {
    static std::mt19937_64 rng{std::random_device{}()};
    static constexpr char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string s(kTempSuffix, 'x');
    for (char& c : s) c = kChars[rng() % (sizeof kChars - 1)];
    return s;
}

// Removes the temporaries of killed saves from `folder`: files of the
// temporary pattern that no running save holds locked.
void removeLeftovers(int dirFd) {
    int scanFd = ::dup(dirFd);
    if (scanFd < 0) return;
    DIR* dir = ::fdopendir(scanFd);
    if (!dir) {
        ::close(scanFd);
        return;
    }
    while (const dirent* e = ::readdir(dir)) {
        if (!isTempName(e->d_name)) continue;
        int fd = ::openat(dirFd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(dirFd, e->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

// The temporary file; removed unless committed.
class TempFile {
public:
    TempFile(int dirFd, const std::string& name) : dirFd_(dirFd), prefix_("." + name) {
        prefix_ += kTempMark;
        fd_ = ::openat(dirFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            // No unnamed files here: a named one from the start.
            for (int tries = 0; fd_ < 0 && tries < 100; ++tries) {
                name_ = prefix_ + randomSuffix();
                fd_ = ::openat(dirFd_, name_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
                if (fd_ < 0 && errno != EEXIST) break;
            }
            if (fd_ < 0) host::raise(folderError(errno));
        }
        ::flock(fd_, LOCK_EX);
    }
    ~TempFile() {
        if (file_)
            std::fclose(file_);
        else if (fd_ >= 0)
            ::close(fd_);
        if (!committed_ && !name_.empty()) ::unlinkat(dirFd_, name_.c_str(), 0);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }
    FILE* file() {
        if (!file_) file_ = ::fdopen(fd_, "wb");
        if (!file_) host::raise(pdErrWriteFailed);
        return file_;
    }
    // Flushes to disk; raises pdErrWriteFailed when any write failed.
    void flush() {
        if (std::fflush(file()) != 0 || std::ferror(file_) || ::fsync(fd_) != 0)
            host::raise(pdErrWriteFailed);
    }
    // Gives the complete file its name in the folder, then renames it over
    // `target` (a name in the same folder).
    void commit(const std::string& target) {
        if (name_.empty()) {
            const std::string self = "/proc/self/fd/" + std::to_string(fd_);
            for (int tries = 0; name_.empty() && tries < 100; ++tries) {
                std::string name = prefix_ + randomSuffix();
                if (::linkat(AT_FDCWD, self.c_str(), dirFd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                    name_ = name;
                else if (errno != EEXIST)
                    break;
            }
            if (name_.empty()) host::raise(pdErrWriteFailed);
        }
        // Made since the checks, or put there meanwhile: what is not a
        // regular file is not renamed over.
        struct stat there;
        if (::fstatat(dirFd_, target.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISREG(there.st_mode))
            host::raise(pdErrNotRegular);
        if (::renameat(dirFd_, name_.c_str(), dirFd_, target.c_str()) != 0)
            host::raise(pdErrWriteFailed);
        committed_ = true;
    }

private:
    int dirFd_;
    std::string prefix_;
    std::string name_;  // empty while the file has no name
    int fd_ = -1;
    FILE* file_ = nullptr;
    bool committed_ = false;
};

class Folder {
public:
    explicit Folder(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ < 0) host::raise(pdErrWriteFailed);
    }
    ~Folder() { ::close(fd_); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Linux gives up on a path after this many symbolic links; so do we.
constexpr int kMaxLinks = 40;

// The file a write to `path` replaces or creates: symbolic links followed
// to the end, a dangling one to the file it names. Raises pdErrLinkLoop
// when the links loop (or a folder on the way is such a link).
std::filesystem::path resolveTarget(const std::string& path) {
    std::filesystem::path target = path;
    for (int links = 0;; ++links) {
        struct stat st;
        if (::lstat(target.c_str(), &st) != 0) {
            if (errno == ELOOP) host::raise(pdErrLinkLoop);
            return target;  // to be made; the checks that follow say what else is wrong
        }
        if (!S_ISLNK(st.st_mode)) return target;
        if (links == kMaxLinks) host::raise(pdErrLinkLoop);
        std::error_code ec;
        std::filesystem::path to = std::filesystem::read_symlink(target, ec);
        if (ec || to.empty()) host::raise(pdErrWriteFailed);
        // A relative link names a file from the link's own folder.
        target = to.is_absolute() ? to : target.parent_path() / to;
    }
}

// Whether the process may not change the file or folder `st` describes at
// `path`. Root may change anything; one without any write bit is still one
// its owner meant to keep.
bool readOnly(const char* path, const struct stat& st, int access) {
    return (st.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, path, access, AT_EACCESS) != 0;
}

// Writes a print job straight into the FIFO or character device at
// `target`. A FIFO that nobody reads is waited for only when
// `waitForReader`.
void writeInto(const std::filesystem::path& target, bool fifo, bool waitForReader,
               const std::function<void(FILE*)>& write) {
    int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && fifo && errno == ENXIO) {
        if (!waitForReader) host::raise(pdErrNoReader);
        fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }
    if (fd < 0) host::raise(errno == EACCES || errno == EROFS ? pdErrReadOnly : pdErrWriteFailed);
    // The job waits for the reader, as any writer into a pipe does.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        host::raise(pdErrWriteFailed);
    }
    FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        host::raise(pdErrWriteFailed);
    }
    try {
        write(file);
    } catch (...) {
        std::fclose(file);
        throw;
    }
    const bool written = std::fflush(file) == 0 && !std::ferror(file);
    if (std::fclose(file) != 0 || !written) host::raise(pdErrWriteFailed);
}

// Gives the new file the old one's owner, group and mode. An owner or
// group the process may not give is left as the process made it.
void keepAttributes(int fd, const struct stat* old) {
    mode_t mode;
    if (old) {
        if (::fchown(fd, old->st_uid, old->st_gid) != 0) (void)::fchown(fd, (uid_t)-1, old->st_gid);
        mode = old->st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0) host::raise(pdErrWriteFailed);
}

}  // namespace

void writeTarget(const std::string& targetPath, SpecialTarget special,
                 const std::function<void(FILE*)>& write) {
    if (targetPath.empty()) host::raise(pdErrWriteFailed);
    const std::filesystem::path target = resolveTarget(targetPath);
    if (target.filename().empty()) host::raise(pdErrNotRegular);

    struct stat old;
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) host::raise(errno == ELOOP ? pdErrLinkLoop : pdErrWriteFailed);
    if (exists && !S_ISREG(old.st_mode)) {
        const bool fifo = S_ISFIFO(old.st_mode);
        if (special == SpecialTarget::refuse || !(fifo || S_ISCHR(old.st_mode)))
            host::raise(pdErrNotRegular);
        if (readOnly(target.c_str(), old, W_OK)) host::raise(pdErrReadOnly);
        writeInto(target, fifo, special == SpecialTarget::writeIntoAndWait, write);
        return;
    }
    if (exists && readOnly(target.c_str(), old, W_OK)) host::raise(pdErrReadOnly);

    // Built by appending: assigning a literal here trips GCC 12's -Wrestrict
    // false positive in Release builds.
    std::string folder;
    if (target.has_parent_path())
        folder.append(target.parent_path().native());
    else
        folder.push_back('.');
    struct stat dirSt;
    if (::stat(folder.c_str(), &dirSt) != 0)
        host::raise(errno == ELOOP ? pdErrLinkLoop : pdErrWriteFailed);
    if (S_ISDIR(dirSt.st_mode) && readOnly(folder.c_str(), dirSt, W_OK | X_OK))
        host::raise(pdErrFolderReadOnly);

    Folder dir(folder);
    removeLeftovers(dir.fd());
    const std::string name = target.filename().string();
    TempFile temp(dir.fd(), name);
    write(temp.file());
    temp.flush();
    keepAttributes(temp.fd(), exists ? &old : nullptr);
    temp.commit(name);

    // The rename itself reaches the disk with the folder.
    ::fsync(dir.fd());
}

void writeAtomically(QPDF& qpdf, const std::string& targetPath) {
    writeTarget(targetPath, SpecialTarget::refuse, [&](FILE* file) {
        try {
            QPDFWriter writer(qpdf);
            writer.setOutputFile("document", file, false);
            WritableNames names(qpdf);
            writer.write();
        } catch (const HostError&) {
            throw;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            host::raise(pdErrWriteFailed);
        }
    });
}

}  // namespace host::pd
