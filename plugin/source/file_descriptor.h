// A POSIX file descriptor closed with its holder.
#pragma once

#include <unistd.h>

#include <utility>

namespace mdxzaf {

class FileDescriptor {
public:
    // Takes `fd` (negative: none).
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other) {
            Reset();
            std::swap(fd_, other.fd_);
        }
        return *this;
    }
    ~FileDescriptor() { Reset(); }
    int get() const { return fd_; }
    void Reset()
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

}  // namespace mdxzaf
