// Helpers for the fuzz targets.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace fuzz {

// The fuzzer's bytes as a file in memory, reachable by path.
class MemFile {
public:
    MemFile(const uint8_t* data, size_t size) {
        fd_ = memfd_create("fuzz-input", 0);
        size_t done = 0;
        while (fd_ >= 0 && done < size) {
            ssize_t w = write(fd_, data + done, size - done);
            if (w <= 0) break;
            done += static_cast<size_t>(w);
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemFile() {
        if (fd_ >= 0) close(fd_);
    }
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;
    const std::string& path() const { return path_; }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace fuzz
