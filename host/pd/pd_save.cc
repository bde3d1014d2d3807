// Saving: the whole document goes to a temporary file beside the target,
// which is flushed to disk and renamed over the target. Until the rename
// the old file is untouched, and QPDF may go on reading objects lazily from
// it: it holds the old file open, and the rename leaves that inode alive.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qpdf/QPDFWriter.hh>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "host/core/host_core.h"
#include "host/pd/pd_document.h"
#include "host/pd/pd_names.h"

namespace host::pd {
namespace {

// The temporary file; removed unless committed.
class TempFile {
public:
    explicit TempFile(const std::string& folder, const std::string& name)
        : path_(folder + "/." + name + ".XXXXXX") {
        fd_ = mkstemp(path_.data());
        if (fd_ < 0) host::raise(pdErrWriteFailed);
    }
    ~TempFile() {
        if (file_)
            std::fclose(file_);
        else if (fd_ >= 0)
            ::close(fd_);
        if (!committed_) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& path() const { return path_; }
    int fd() const { return fd_; }
    FILE* file() {
        if (!file_) file_ = fdopen(fd_, "wb");
        if (!file_) host::raise(pdErrWriteFailed);
        return file_;
    }
    // Flushes and closes; raises pdErrWriteFailed when any write failed.
    void finish() {
        bool ok = std::fflush(file()) == 0 && !std::ferror(file_) && ::fsync(fd_) == 0;
        ok = std::fclose(file_) == 0 && ok;
        file_ = nullptr;
        fd_ = -1;
        if (!ok) host::raise(pdErrWriteFailed);
    }
    void commit() { committed_ = true; }

private:
    std::string path_;
    int fd_ = -1;
    FILE* file_ = nullptr;
    bool committed_ = false;
};

// The permissions the saved file gets: the old file's when there is one,
// else what a new file gets under the process's umask.
mode_t targetMode(const std::string& target) {
    struct stat st;
    if (::stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

void writeAtomically(QPDF& qpdf, const std::string& targetPath) {
    namespace fs = std::filesystem;
    // Saving through a symbolic link replaces the file it names, not the link.
    std::error_code ec;
    fs::path target = targetPath;
    if (fs::is_symlink(target, ec)) target = fs::weakly_canonical(target, ec);
    if (ec.value() != 0 && ec != std::errc::no_such_file_or_directory)
        host::raise(pdErrWriteFailed);
    if (target.filename().empty()) host::raise(pdErrWriteFailed);
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";

    TempFile temp(folder.string(), target.filename().string());
    try {
        QPDFWriter writer(qpdf);
        writer.setOutputFile(temp.path().c_str(), temp.file(), false);
        WritableNames names(qpdf);
        writer.write();
    } catch (const HostError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        host::raise(pdErrWriteFailed);
    }
    if (::fchmod(temp.fd(), targetMode(target.string())) != 0) host::raise(pdErrWriteFailed);
    temp.finish();
    if (std::rename(temp.path().c_str(), target.c_str()) != 0) host::raise(pdErrWriteFailed);
    temp.commit();

    // The rename itself reaches the disk with the folder.
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

}  // namespace host::pd
