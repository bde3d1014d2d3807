// POSIX file operations for the preferences.
#include "prefs/prefs_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "prefs/prefs.h"

namespace {

// The folder below the configuration directory that holds the file.
constexpr char kPrefsFolderName[] = "Telva/";
// What a temporary file adds to the name of the file it will replace.
constexpr char kTempSuffix[] = ".XXXXXX";

std::string pathOf(const FileSpec_t* where) { return std::string(where->folder) + where->fileName; }

bool isAbsolute(const char* path) { return path && path[0] == '/'; }

// The user's configuration directory, ending in '/'; empty when there is
// none.
std::string configDirectory() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // A relative $XDG_CONFIG_HOME is not valid and is ignored.
    if (isAbsolute(xdg)) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!isAbsolute(home)) {
            const passwd* pw = getpwuid(getuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        if (!isAbsolute(home)) return "";
        base = std::string(home) + "/.config";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base.back() != '/') base += '/';
    return base;
}

// Takes the advisory lock that makes the open exclusive, or closes fd.
bool lockOrClose(int fd) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    close(fd);
    return false;
}

// Repeats step(bytes done so far), a read or a write, until *count bytes
// have passed or it fails; *count becomes the number that passed. Answers
// whether all did.
template <class Step>
bool transferAll(size_t* count, Step step) {
    size_t done = 0;
    while (done < *count) {
        const ssize_t n = step(done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    const bool all = done == *count;
    *count = done;
    return all;
}

}  // namespace

ASInt16 FileSpecMake(FileSpec_t* where) {
    std::memset(where, 0, sizeof *where);
    const std::string base = configDirectory();
    if (base.empty()) return fileErrOpen;
    const std::string folder = base + kPrefsFolderName;
    // A path that does not fit is refused rather than cut: a cut path would
    // name some other folder.
    if (folder.size() >= sizeof where->folder) return fileErrOpen;
    static_assert(sizeof kPrefsFileName <= sizeof where->fileName);
    std::memcpy(where->folder, folder.c_str(), folder.size() + 1);
    std::memcpy(where->fileName, kPrefsFileName, sizeof kPrefsFileName);
    return fileOk;
}

ASInt16 FileOpen(const FileSpec_t* where, ASInt16 mode, FileHandle_t* handle) {
    *handle = fileNoHandle;
    const std::string path = pathOf(where);
    int fd = -1;
    if (mode == fileModeRead) {
        // Non-blocking, so that a FIFO or a device at the path cannot hang
        // the open; anything but a regular file is then refused.
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return fileErrOpen;
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            return fileErrOpen;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    } else if (mode == fileModeCreate) {
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0) return fileErrOpen;
    } else {
        return fileErrOpen;
    }
    if (!lockOrClose(fd)) return fileErrOpen;
    *handle = fd;
    return fileOk;
}

ASInt16 FileOpenTemp(const FileSpec_t* where, FileSpec_t* temp, FileHandle_t* handle) {
    *handle = fileNoHandle;
    *temp = *where;
    const size_t nameLength = std::strlen(where->fileName);
    if (nameLength + sizeof kTempSuffix > sizeof temp->fileName) return fileErrOpen;
    std::memcpy(temp->fileName + nameLength, kTempSuffix, sizeof kTempSuffix);
    std::string path = pathOf(temp);
    int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return fileErrOpen;
    std::memcpy(temp->fileName, path.c_str() + std::strlen(temp->folder),
                nameLength + sizeof kTempSuffix);
    if (!lockOrClose(fd)) {
        unlink(path.c_str());
        return fileErrOpen;
    }
    *handle = fd;
    return fileOk;
}

ASInt16 FileDelete(const FileSpec_t* where) {
    unlink(pathOf(where).c_str());
    return fileOk;
}

ASInt16 FileCreateFolder(const FileSpec_t* where) {
    const std::string folder = where->folder;
    for (size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        mkdir(folder.substr(0, slash).c_str(), 0700);
    }
    return fileOk;
}

ASInt16 FileWrite(FileHandle_t handle, size_t* count, const char* bytes) {
    const size_t total = *count;
    return transferAll(count,
                       [&](size_t done) { return write(handle, bytes + done, total - done); })
               ? fileOk
               : fileErrWrite;
}

ASInt16 FileRead(FileHandle_t handle, size_t* count, char* buffer) {
    const size_t total = *count;
    return transferAll(count,
                       [&](size_t done) { return read(handle, buffer + done, total - done); })
               ? fileOk
               : fileErrRead;
}

ASInt16 FileSeek(FileHandle_t handle, ASInt16 origin, long offset) {
    int whence;
    switch (origin) {
        case 0:
            whence = SEEK_SET;
            break;
        case 1:
            whence = SEEK_CUR;
            break;
        case 2:
            whence = SEEK_END;
            break;
        default:
            return fileErrSeek;
    }
    return lseek(handle, offset, whence) < 0 ? fileErrSeek : fileOk;
}

ASInt16 FileTell(FileHandle_t handle, long* position) {
    off_t at = lseek(handle, 0, SEEK_CUR);
    if (at < 0) return fileErrTell;
    *position = static_cast<long>(at);
    return fileOk;
}

ASInt16 FileGetSize(FileHandle_t handle, long* size) {
    off_t at = lseek(handle, 0, SEEK_CUR);
    if (at < 0) return fileErrTell;
    off_t end = lseek(handle, 0, SEEK_END);
    if (lseek(handle, at, SEEK_SET) < 0 || end < 0) return fileErrTell;
    *size = static_cast<long>(end);
    return fileOk;
}

ASInt16 FileSync(FileHandle_t handle) { return fsync(handle) == 0 ? fileOk : fileErrWrite; }

ASInt16 FileReplace(const FileSpec_t* from, const FileSpec_t* to) {
    const std::string fromPath = pathOf(from);
    const std::string toPath = pathOf(to);
    // The new file keeps the permissions the user gave the old one.
    struct stat st;
    if (stat(toPath.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        chmod(fromPath.c_str(), st.st_mode & 07777);
    if (rename(fromPath.c_str(), toPath.c_str()) != 0) return fileErrWrite;
    // The rename is durable once the folder's entry is on disk.
    int dir = open(to->folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return fileOk;
}

ASInt16 FileClose(FileHandle_t handle) {
    if (handle != fileNoHandle) close(handle);
    return fileOk;
}
