// Saving: the whole document goes to a temporary file beside the target,
// which is flushed to disk and renamed over the target. Until the rename
// the old file is untouched, and QPDF may go on reading objects lazily from
// it: it holds the old file open, and the rename leaves that inode alive.
//
// What a save refuses, before anything is written: a target that is not a
// regular file once symbolic links are followed (a device, a FIFO, a
// folder), and a file that is read-only (no write permission bit at all,
// or none for this process). A save through a symbolic link replaces the
// file the link points at and leaves the link as it is. The new file gets
// the old one's owner, group and mode, as far as the process may give
// them. A file with other hard links is split from them: the saved file is
// a new one, the other names keep the old contents.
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
            if (fd_ < 0) host::raise(pdErrWriteFailed);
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

// The file a save to `path` replaces or creates: symbolic links followed
// to the end, even a dangling one.
std::filesystem::path resolveTarget(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target = path;
    if (!fs::is_symlink(target, ec)) return target;
    if (fs::exists(target, ec)) {
        target = fs::canonical(target, ec);
    } else if (!ec) {
        target = fs::weakly_canonical(target, ec);  // dangling: the file it names is made
    }
    if (ec) host::raise(pdErrWriteFailed);  // a loop, or a link that cannot be read
    return target;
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

void writeAtomically(QPDF& qpdf, const std::string& targetPath) {
    if (targetPath.empty()) host::raise(pdErrWriteFailed);
    const std::filesystem::path target = resolveTarget(targetPath);
    if (target.filename().empty()) host::raise(pdErrNotRegular);
    // Built by appending: assigning a literal here trips GCC 12's -Wrestrict
    // false positive in Release builds.
    std::string folder;
    if (target.has_parent_path())
        folder.append(target.parent_path().native());
    else
        folder.push_back('.');

    struct stat old;
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) host::raise(pdErrWriteFailed);
    if (exists && !S_ISREG(old.st_mode)) host::raise(pdErrNotRegular);
    // Root may write anything; a file without any write bit is still one
    // its owner meant to keep.
    if (exists &&
        ((old.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0))
        host::raise(pdErrReadOnly);

    const std::string name = target.filename().string();  // QPDF keeps a pointer to it
    Folder dir(folder);
    removeLeftovers(dir.fd());
    TempFile temp(dir.fd(), name);
    try {
        QPDFWriter writer(qpdf);
        writer.setOutputFile(name.c_str(), temp.file(), false);
        WritableNames names(qpdf);
        writer.write();
    } catch (const HostError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        host::raise(pdErrWriteFailed);
    }
    temp.flush();
    keepAttributes(temp.fd(), exists ? &old : nullptr);
    temp.commit(name);

    // The rename itself reaches the disk with the folder.
    ::fsync(dir.fd());
}

}  // namespace host::pd
