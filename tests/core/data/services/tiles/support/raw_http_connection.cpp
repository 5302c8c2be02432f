/*
 * Talks to a loopback port through a plain socket, with poll() bounding the waits for sending and
 * receiving. The reading methods all go through readSome(), which appends to one buffer and
 * records when the peer has closed; the others loop on it until their own condition or deadline is
 * met. parseAnswers() keeps no state and cuts such a buffer into whole HTTP answers.
 */
#include "tests/core/data/services/tiles/support/raw_http_connection.h"

#include <QDeadlineTimer>

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

RawHttpConnection::RawHttpConnection(quint16 port)
{
    _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (_fd < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // A failed connect leaves no descriptor behind, so isOpen() tells the caller whether the
    // constructor succeeded.
    if (::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        close();
}

RawHttpConnection::~RawHttpConnection()
{
    close();
}

void RawHttpConnection::close()
{
    if (_fd >= 0)
        ::close(_fd);
    // Marks the descriptor as gone, so that the destructor cannot close a number the system has
    // since given to something else.
    _fd = -1;
}

bool RawHttpConnection::send(const QByteArray& bytes, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    qsizetype offset = 0;
    while (_fd >= 0 && offset < bytes.size()) {
        pollfd watch{_fd, POLLOUT, 0};
        const int ready = ::poll(&watch, 1, int(deadline.remainingTime()));
        if (ready <= 0)
            return false;
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the process. MSG_DONTWAIT keeps the wait in poll(), where the deadline
        // applies.
        const ssize_t n = ::send(_fd, bytes.constData() + offset, size_t(bytes.size() - offset),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            // Nothing was sent, but the connection is intact: go back to poll() with the time that
            // is left.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            return false;
        }
        offset += n;
        _sent += n;
    }
    return _fd >= 0;
}

bool RawHttpConnection::readSome(std::chrono::milliseconds timeout)
{
    if (_fd < 0 || _closedByPeer)
        return false;
    pollfd watch{_fd, POLLIN, 0};
    if (::poll(&watch, 1, int(timeout.count())) <= 0)
        return false;
    char buffer[64 * 1024];
    const ssize_t n = ::recv(_fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n > 0) {
        _received.append(buffer, n);
        return true;
    }
    // Zero is an orderly close and other errors, such as a reset, count as closed too. The
    // transient ones leave the connection usable.
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        _closedByPeer = true;
    return false;
}

bool RawHttpConnection::readUntilClosed(std::chrono::milliseconds timeout, qint64 maxBytes)
{
    const QDeadlineTimer deadline(timeout);
    // The size is checked between reads of up to 64 KiB, so the buffer can end up that much over
    // `maxBytes`, less one byte.
    while (!_closedByPeer && _received.size() < maxBytes && !deadline.hasExpired())
        readSome(std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
    return _closedByPeer;
}

bool RawHttpConnection::readAnswers(int count, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    // Counts only what is still in the buffer: answers removed by takeReceived() no longer count.
    while (parseAnswers(_received).size() < count && !_closedByPeer && !deadline.hasExpired())
        readSome(std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
    return parseAnswers(_received).size() >= count;
}

bool RawHttpConnection::peerClosed(std::chrono::milliseconds wait)
{
    const QDeadlineTimer deadline(wait);
    do {
        // A close shows up only after the bytes sent before it have been read, so drain them
        // first. With a zero wait this single pass decides.
        while (readSome(std::chrono::milliseconds::zero())) {
        }
        if (_closedByPeer)
            return true;
        if (!deadline.hasExpired())
            readSome(std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
    } while (!_closedByPeer && !deadline.hasExpired());
    return _closedByPeer;
}

QList<WireResponse> parseAnswers(const QByteArray& bytes, const QList<int>& headAnswers, QByteArray* rest)
{
    QList<WireResponse> answers;
    qsizetype at = 0;
    for (;;) {
        const qsizetype headEnd = bytes.indexOf("\r\n\r\n", at);
        if (headEnd < 0)
            break;
        WireResponse answer;
        const QList<QByteArray> lines = bytes.mid(at, headEnd - at).split('\n');
        answer.status = lines.value(0).trimmed().split(' ').value(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                answer.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        // Positions count from 0, so the number of answers parsed so far is the index of this one.
        // A missing Content-Length reads as 0, an empty body.
        const qint64 length = headAnswers.contains(int(answers.size())) ? 0
                                                                        : answer.header("content-length").toLongLong();
        // With "Content-Length: 5" and 3 bytes there, the answer is not whole: `at` stays on its
        // head, so `rest` gets it from the status line on.
        if (bytes.size() - (headEnd + 4) < length)
            break;
        answer.body = bytes.mid(headEnd + 4, length);
        answer.complete = true;
        answers.append(answer);
        at = headEnd + 4 + length;
    }
    if (rest)
        *rest = bytes.mid(at);
    return answers;
}
