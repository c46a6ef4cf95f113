#pragma once
// What a connection has yet to send: answer bytes the socket did not take at once, a body
// taken over whole rather than copied, then the rest of a large file, sent from the page
// cache as the socket drains. Writes go through a SocketWriter, so that a test can answer
// them with short writes, EAGAIN or EPIPE without a socket.

#include <sys/types.h>
#include <sys/uio.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "host/ConnectionState.h"
#include "processing/FileDescriptor.h"

namespace kivra::host {

// Where the output goes. Each call answers the bytes it wrote, or minus the errno.
class SocketWriter {
public:
    virtual ~SocketWriter() = default;
    // more: further bytes follow at once (a file after its head).
    virtual ssize_t write(const iovec* parts, int count, bool more) = 0;
    // Sends up to count bytes of file from offset, and moves offset on by what went.
    virtual ssize_t sendFile(int file, off_t& offset, std::size_t count) = 0;
    // Ends the write side: the client reads the end after the last answer.
    virtual void shutdownWrite() = 0;
};

// The connection's socket as a SocketWriter (sendmsg without SIGPIPE, sendfile, shutdown).
class SocketFdWriter : public SocketWriter {
public:
    explicit SocketFdWriter(const processing::FileDescriptor& socket) : m_socket(socket) {}
    ssize_t write(const iovec* parts, int count, bool more) override;
    ssize_t sendFile(int file, off_t& offset, std::size_t count) override;
    void shutdownWrite() override;

private:
    const processing::FileDescriptor& m_socket;
};

// The rest of a large file's answer, never read whole.
class FileRest {
public:
    FileRest() = default;
    FileRest(processing::FileDescriptor file, std::int64_t size) : m_file(std::move(file)), m_end(size) {}
    // True until the file is closed: its bytes still go before anything sent after them.
    bool pending() const { return static_cast<bool>(m_file); }
    bool done() const { return m_offset >= m_end; }
    // One send of what is left; answers as the writer does.
    ssize_t sendTo(SocketWriter& writer);
    void close() { m_file = {}; }

private:
    processing::FileDescriptor m_file;
    std::int64_t m_offset = 0;
    std::int64_t m_end = 0;
};

class OutputQueue {
public:
    // What sending came to: everything went, the socket is full and the rest waits for it to
    // drain, or the socket failed (failure() tells how).
    enum class Outcome { Sent, Full, Failed };
    struct Flushed {
        Outcome outcome = Outcome::Sent;
        bool moved = false;  // some bytes went out
    };

    explicit OutputQueue(SocketWriter& writer) : m_writer(writer) {}

    // True while bytes or a file's rest wait to be sent.
    bool pending() const
    {
        return m_outSent < m_out.size() || m_bodySent < m_outBody.size() || m_fileRest.pending();
    }
    // Writes head and body at once, with nothing waiting before them, and keeps what the
    // socket does not take. A body whose owner is given may be taken from it, not copied.
    Outcome send(std::string_view head, std::string_view body, std::string* bodyOwner = nullptr);
    // Keeps head and body, from sent bytes on, behind whatever waits.
    void keep(std::string_view head, std::string_view body, std::size_t sent = 0, std::string* bodyOwner = nullptr);
    // A file's rest goes after the bytes kept before it.
    void keepFile(processing::FileDescriptor file, std::int64_t size) { m_fileRest = FileRest(std::move(file), size); }
    // Sends what waits as far as the socket takes it.
    Flushed flush();
    // Forgets the bytes kept to send, sent or not, giving back the room of a large answer;
    // a file's rest stays until closeFile.
    void drop();
    void closeFile() { m_fileRest.close(); }
    // Ends the write side once the last answer has left.
    void shutdownWrite() { m_writer.shutdownWrite(); }
    const ConnectionFailure& failure() const { return m_failure; }

private:
    // After one write: true when bytes went or the call was interrupted, else false with the
    // outcome that stops sending (and the failure, if it failed).
    bool wentOn(ssize_t sent, std::string_view call, Flushed& flushed);

    SocketWriter& m_writer;
    std::string m_out;
    std::size_t m_outSent = 0;
    std::string m_outBody;
    std::size_t m_bodySent = 0;
    FileRest m_fileRest;
    ConnectionFailure m_failure;
};

}  // namespace kivra::host
