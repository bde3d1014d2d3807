// Byte streams and their handles.
//
// A handle is a serial number from newHandle, never an address, and
// numbers are not reused: a closed handle can never come to name a newer
// stream, and looking one up never touches freed memory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "host/core/host_core.h"

namespace host {

size_t Stream::read(char*, size_t) { raise(stmErrNotReadable); }

size_t Stream::write(const char*, size_t) { raise(stmErrNotWritable); }

namespace {

struct StreamTable {
    std::unordered_map<uintptr_t, std::unique_ptr<Stream>> live;
};

// Never destroyed: a stream still open at exit stays valid for any static
// destructor that closes it.
StreamTable& streams() {
    static StreamTable& t = *new StreamTable;
    return t;
}

uintptr_t serial(ASStm stm) { return reinterpret_cast<uintptr_t>(stm); }

class MemoryReadStream : public Stream {
public:
    explicit MemoryReadStream(std::string bytes) : bytes_(std::move(bytes)) {}
    size_t read(char* buf, size_t n) override {
        size_t count = std::min(n, bytes_.size() - pos_);
        std::memcpy(buf, bytes_.data() + pos_, count);
        pos_ += count;
        return count;
    }

private:
    std::string bytes_;
    size_t pos_ = 0;
};

// Files are used through their descriptors, unbuffered, so that a failing
// write raises at that write instead of being lost at close.
class FileStream : public Stream {
public:
    explicit FileStream(int fd) : fd_(fd) {}
    ~FileStream() override { ::close(fd_); }
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

protected:
    int fd_;
};

class FileReadStream : public FileStream {
public:
    using FileStream::FileStream;
    size_t read(char* buf, size_t n) override {
        size_t done = 0;
        while (done < n) {
            ssize_t got = ::read(fd_, buf + done, n - done);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) raise(stmErrIO);
            if (got == 0) break;
            done += static_cast<size_t>(got);
        }
        return done;
    }
};

class FileWriteStream : public FileStream {
public:
    using FileStream::FileStream;
    size_t write(const char* buf, size_t n) override {
        size_t done = 0;
        while (done < n) {
            ssize_t put = ::write(fd_, buf + done, n - done);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) raise(stmErrIO);
            done += static_cast<size_t>(put);
        }
        return done;
    }
};

// A file stream that owns `fd` from here on, closing it even when the
// stream cannot be made.
template <class S>
std::unique_ptr<S> adopt(int fd) {
    try {
        return std::make_unique<S>(fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
}

class CallbackWriteStream : public Stream {
public:
    explicit CallbackWriteStream(std::function<void(const char*, size_t)> sink)
        : sink_(std::move(sink)) {}
    size_t write(const char* buf, size_t n) override {
        if (n > 0) sink_(buf, n);
        return n;
    }

private:
    std::function<void(const char*, size_t)> sink_;
};

}  // namespace

ASStm streamHandle(std::unique_ptr<Stream> stream) {
    if (!stream) raise(hostErrBadParm);
    StreamTable& t = streams();
    const uintptr_t id = newHandle(HandleKind::stream);
    t.live.emplace(id, std::move(stream));
    return reinterpret_cast<ASStm>(id);
}

Stream& streamFromHandle(ASStm stm) {
    StreamTable& t = streams();
    auto it = t.live.find(serial(stm));
    if (it == t.live.end()) raise(stmErrClosed);
    return *it->second;
}

void streamClose(ASStm stm) {
    if (streams().live.erase(serial(stm)) == 0) raise(stmErrClosed);
}

std::unique_ptr<Stream> memoryReadStream(std::string bytes) {
    return std::make_unique<MemoryReadStream>(std::move(bytes));
}

// Opened without blocking so that a FIFO without a writer cannot hang the
// host; only regular files are read.
std::unique_ptr<Stream> fileReadStream(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) raise(pdErrCannotOpen);
    auto stream = adopt<FileReadStream>(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) raise(pdErrCannotOpen);
    return stream;
}

// Opened without blocking (a FIFO without a reader fails at once instead of
// waiting), then switched back so that writes wait for a slow reader.
std::unique_ptr<Stream> fileWriteStream(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) raise(pdErrWriteFailed);
    auto stream = adopt<FileWriteStream>(fd);
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) raise(pdErrWriteFailed);
    return stream;
}

std::unique_ptr<Stream> callbackWriteStream(std::function<void(const char*, size_t)> sink) {
    if (!sink) raise(hostErrBadParm);
    return std::make_unique<CallbackWriteStream>(std::move(sink));
}

}  // namespace host
