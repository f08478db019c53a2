// A POSIX file descriptor closed with its holder.
#pragma once

#include <unistd.h>

namespace zafsdk {

class FileDescriptor {
public:
    // Takes `fd` (-1: none).
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    // The close's own result, which reports a delayed write error.
    bool Close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

}  // namespace zafsdk
