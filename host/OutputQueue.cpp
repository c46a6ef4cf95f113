/*
 * Sends answers through a SocketWriter and keeps what the socket does not take, in order: bytes in
 * m_out, then a body either appended there or taken over as m_outBody, then a file's rest sent
 * with sendfile. send makes one try with nothing waiting and hands the remainder to keep; flush
 * empties the buffers before touching the file and stops at EAGAIN with Full. A failed call
 * records a ConnectionFailure and answers Failed.
 */
#include "host/OutputQueue.h"

#include <sys/sendfile.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "host/KeptMemory.h"

namespace kivra::host {

ssize_t SocketFdWriter::write(const iovec* parts, int count, bool more)
{
    msghdr message{};
    message.msg_iov = const_cast<iovec*>(parts);
    message.msg_iovlen = static_cast<std::size_t>(count);
    // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE; MSG_MORE lets the kernel
    // hold a short packet while file bytes follow.
    const ssize_t sent = ::sendmsg(m_socket.get(), &message, MSG_NOSIGNAL | (more ? MSG_MORE : 0));
    return sent < 0 ? -errno : sent;
}

ssize_t SocketFdWriter::sendFile(int file, off_t& offset, std::size_t count)
{
    const ssize_t sent = ::sendfile(m_socket.get(), file, &offset, count);
    return sent < 0 ? -errno : sent;
}

void SocketFdWriter::shutdownWrite()
{
    ::shutdown(m_socket.get(), SHUT_WR);
}

ssize_t FileRest::sendTo(SocketWriter& writer)
{
    // sendfile moves the local offset by what went, and m_offset takes it back so the next call
    // starts there.
    off_t offset = m_offset;
    const ssize_t sent = writer.sendFile(m_file.get(), offset, static_cast<std::size_t>(m_end - m_offset));
    m_offset = offset;
    return sent;
}

OutputQueue::Outcome OutputQueue::send(std::string_view head, std::string_view body, std::string* bodyOwner)
{
    const iovec parts[2] = {{const_cast<char*>(head.data()), head.size()},
                            {const_cast<char*>(body.data()), body.size()}};
    ssize_t sent = 0;
    do {
        // An empty body stays out of the vector; EINTR is retried because nothing was written.
        sent = m_writer.write(parts, body.empty() ? 1 : 2, false);
    } while (sent == -EINTR);
    if (sent < 0 && sent != -EAGAIN && sent != -EWOULDBLOCK) {
        m_failure = ConnectionFailure::ofErrno("send", static_cast<int>(-sent));
        return Outcome::Failed;
    }
    // EAGAIN counts as nothing sent. Example: head 100, body 1000 and 300 sent keeps the last 800
    // body bytes.
    const std::size_t done = sent < 0 ? 0 : static_cast<std::size_t>(sent);
    if (done == head.size() + body.size())
        return Outcome::Sent;
    keep(head, body, done, bodyOwner);
    return Outcome::Full;
}

void OutputQueue::keep(std::string_view head, std::string_view body, std::size_t sent, std::string* bodyOwner)
{
    // Kept bytes go after everything kept before, which ends in the body buffer once it is used.
    const auto append = [this](std::string_view text) { (m_outBody.empty() ? m_out : m_outBody).append(text); };
    // Example: with a head of 100, 40 sent keeps the head from byte 40 and the whole body; 130
    // sent keeps the body from byte 30.
    if (sent < head.size()) {
        append(head.substr(sent));
        sent = 0;
    } else {
        sent -= head.size();
    }
    if (sent >= body.size())
        return;
    // A body that the caller gives away is kept as it is: a page is not copied once more.
    if (bodyOwner && m_outBody.empty() && bodyOwner->data() == body.data() && bodyOwner->size() == body.size()) {
        // The body is taken over only when nothing sits in m_outBody yet and bodyOwner holds
        // exactly these bytes; m_bodySent marks what already went instead of trimming the string.
        m_outBody = std::move(*bodyOwner);
        m_bodySent = sent;
        return;
    }
    append(body.substr(sent));
}

bool OutputQueue::wentOn(ssize_t sent, std::string_view call, Flushed& flushed)
{
    if (sent > 0) {
        flushed.moved = true;
        return true;
    }
    if (sent == -EINTR)
        return true;
    if (sent == -EAGAIN || sent == -EWOULDBLOCK) {
        flushed.outcome = Outcome::Full;
        return false;
    }
    // A file that shrank while it was sent sends nothing: the promised length cannot be kept.
    m_failure = sent < 0 ? ConnectionFailure::ofErrno(call, static_cast<int>(-sent))
                         : ConnectionFailure::inWords(call, "the file shrank while it was sent");
    flushed.outcome = Outcome::Failed;
    return false;
}

OutputQueue::Flushed OutputQueue::flush()
{
    Flushed flushed;
    while (m_outSent < m_out.size() || m_bodySent < m_outBody.size()) {
        iovec parts[2];
        int count = 0;
        if (m_outSent < m_out.size())
            parts[count++] = {m_out.data() + m_outSent, m_out.size() - m_outSent};
        if (m_bodySent < m_outBody.size())
            parts[count++] = {m_outBody.data() + m_bodySent, m_outBody.size() - m_bodySent};
        // MSG_MORE is set while a file waits, so the last kept bytes can share a packet with the
        // file's first.
        const ssize_t sent = m_writer.write(parts, count, m_fileRest.pending());
        if (!wentOn(sent, "send", flushed))
            return flushed;
        const auto done = static_cast<std::size_t>(std::max<ssize_t>(sent, 0));
        // Example: 50 bytes left in m_out and 200 sent count 50 against m_out and 150 against the
        // body.
        const std::size_t fromOut = std::min(done, m_out.size() - m_outSent);
        m_outSent += fromOut;
        m_bodySent += done - fromOut;
    }
    // The kept bytes are given back before the file is sent, so a large answer does not hold its
    // memory while the file drains.
    drop();
    if (!m_fileRest.pending())
        return flushed;
    while (!m_fileRest.done()) {
        if (!wentOn(m_fileRest.sendTo(m_writer), "sendfile", flushed))
            return flushed;
    }
    // Closing the file makes pending() false once the last byte has gone.
    m_fileRest.close();
    return flushed;
}

void OutputQueue::drop()
{
    releaseKept(m_out);
    m_outSent = 0;
    // Swapping with an empty string gives the buffer back, which clear would not.
    std::string().swap(m_outBody);
    m_bodySent = 0;
}

}  // namespace kivra::host
