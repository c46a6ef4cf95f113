/*
 * Holds one POSIX descriptor and closes it when destroyed or overwritten; copying is forbidden,
 * and a move leaves the source at -1 so that only one owner closes it.
 */
#pragma once
// An open file, folder or socket, closed with its owner.

#include <unistd.h>

#include <utility>

namespace kivra::processing {

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        // Without this check, a self-move would close the descriptor and then keep it.
        if (this != &other) {
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

private:
    // -1 means no descriptor is held.
    int m_fd = -1;
};

}  // namespace kivra::processing
