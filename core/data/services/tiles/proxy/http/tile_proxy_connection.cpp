#include "core/data/services/tiles/proxy/http/tile_proxy_connection.h"

#include "core/data/services/tiles/proxy/http/tile_proxy_request.h"

#include <algorithm>
#include <cerrno>

#include <sys/epoll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

struct TileProxyParserCallbacks {
    static TileProxyConnection* of(http_parser* parser) { return static_cast<TileProxyConnection*>(parser->data); }

    static int messageBegin(http_parser* p) { return of(p)->messageBegin(); }
    static int url(http_parser* p, const char* at, size_t n) { return of(p)->target(at, n); }
    static int headerField(http_parser* p, const char* at, size_t n) { return of(p)->headerField(at, n); }
    static int headerValue(http_parser* p, const char* at, size_t n) { return of(p)->headerValue(at, n); }
    static int headersComplete(http_parser* p) { return of(p)->headersComplete(); }
    static int messageComplete(http_parser* p) { return of(p)->messageComplete(); }

    static http_parser_settings make()
    {
        http_parser_settings settings;
        http_parser_settings_init(&settings);
        settings.on_message_begin = &messageBegin;
        settings.on_url = &url;
        settings.on_header_field = &headerField;
        settings.on_header_value = &headerValue;
        settings.on_headers_complete = &headersComplete;
        settings.on_message_complete = &messageComplete;
        return settings;
    }
};

namespace {

const http_parser_settings kParserSettings = TileProxyParserCallbacks::make();

// Writes of one call at most, so that one client cannot keep the worker from the others.
constexpr off_t kSendfileChunk = 1 << 20;
constexpr int kMaxIovecs = 8;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return QByteArrayLiteral("OK");
    case 204:
        return QByteArrayLiteral("No Content");
    case 304:
        return QByteArrayLiteral("Not Modified");
    case 400:
        return QByteArrayLiteral("Bad Request");
    case 403:
        return QByteArrayLiteral("Forbidden");
    case 404:
        return QByteArrayLiteral("Not Found");
    case 413:
        return QByteArrayLiteral("Payload Too Large");
    case 431:
        return QByteArrayLiteral("Request Header Fields Too Large");
    case 500:
        return QByteArrayLiteral("Internal Server Error");
    case 503:
        return QByteArrayLiteral("Service Unavailable");
    default:
        return QByteArrayLiteral("Status");
    }
}

bool isTemporary(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// The request target split into its decoded path and its query as sent. An origin-form
// target ("/path?query") is split by hand; any other form goes through the parser's URL reader.
void splitTarget(const QByteArray& target, QString* path, QByteArray* query)
{
    QByteArray rawPath;
    if (target.startsWith('/')) {
        qsizetype end = target.indexOf('#');
        if (end < 0)
            end = target.size();
        const qsizetype mark = target.indexOf('?');
        if (mark >= 0 && mark < end) {
            rawPath = target.left(mark);
            *query = target.mid(mark + 1, end - mark - 1);
        } else {
            rawPath = target.left(end);
        }
    } else {
        http_parser_url url;
        http_parser_url_init(&url);
        if (http_parser_parse_url(target.constData(), size_t(target.size()), 0, &url) == 0) {
            if (url.field_set & (1 << UF_PATH))
                rawPath = target.mid(url.field_data[UF_PATH].off, url.field_data[UF_PATH].len);
            if (url.field_set & (1 << UF_QUERY))
                *query = target.mid(url.field_data[UF_QUERY].off, url.field_data[UF_QUERY].len);
        } else {
            rawPath = target;
        }
    }
    *path = rawPath.contains('%') ? QString::fromUtf8(QByteArray::fromPercentEncoding(rawPath))
                                  : QString::fromUtf8(rawPath);
}

} // namespace

TileProxyConnection::TileProxyConnection(TileProxyConnectionHost& host, int fd, qint64 nowMs, QObject* parent)
    : QObject(parent), _server(host), _fd(fd), _openedMs(nowMs), _lastActivityMs(nowMs)
{
    http_parser_init(&_parser, HTTP_REQUEST);
    _parser.data = this;
}

TileProxyConnection::~TileProxyConnection()
{
    if (_fd >= 0)
        ::close(_fd);
}

// ---- reading ----

void TileProxyConnection::onReadable(char* buffer, qsizetype capacity)
{
    if (_phase == Phase::Lingering) {
        drain(buffer, capacity);
        return;
    }
    if (_phase != Phase::Open || !(_interest & EPOLLIN))
        return;
    const ssize_t n = ::recv(_fd, buffer, size_t(capacity), 0);
    if (n == 0) {
        // The client went (the map cancels tiles by closing): its answers would go nowhere.
        closeNow();
        return;
    }
    if (n < 0) {
        if (!isTemporary(errno))
            closeNow();
        return;
    }
    _lastActivityMs = _server.nowMs();
    _server.touch(*this);
    feed(buffer, n);
}

void TileProxyConnection::onHangUp()
{
    closeNow();
}

void TileProxyConnection::feed(const char* data, qsizetype length)
{
    const size_t parsed = http_parser_execute(&_parser, &kParserSettings, data, size_t(length));
    if (_phase != Phase::Open)
        return;
    const auto error = HTTP_PARSER_ERRNO(&_parser);
    if (error == HPE_PAUSED) {
        if (!_stopReading)
            _unparsed.append(data + parsed, length - qsizetype(parsed));
    } else if (error != HPE_OK) {
        // The head could not be read, or a callback refused it: that answer is the last.
        TileProxyResponse answer = _refusal ? std::move(*_refusal)
                                            : TileProxyResponse::text(400, QStringLiteral("Bad Request"));
        _refusal.reset();
        _inMessage = false;
        _stopReading = true;
        _unparsed.clear();
        const quint64 slot = reserve(true, false, false);
        deliver(slot, std::move(answer));
    } else if (_parser.upgrade) {
        // The request to switch protocols was answered as any other; what follows is not HTTP.
        _stopReading = true;
    }
    if (_phase == Phase::Open)
        updateInterest();
}

void TileProxyConnection::resumeParsing()
{
    _resumeQueued = false;
    if (_phase != Phase::Open || _stopReading || backPressure())
        return;
    http_parser_pause(&_parser, 0);
    const QByteArray pending = std::exchange(_unparsed, {});
    if (pending.isEmpty())
        updateInterest();
    else
        feed(pending.constData(), pending.size());
}

int TileProxyConnection::messageBegin()
{
    _inMessage = true;
    _messageStartMs = _server.nowMs();
    _incoming.target.resize(0);
    _incoming.field.resize(0);
    _incoming.value.resize(0);
    _incoming.host.resize(0);
    _incoming.inValue = false;
    _incoming.hostLines = 0;
    _incoming.contentLength = false;
    _incoming.transferEncoding = false;
    _incoming.headBytes = 0;
    _incoming.headLines = 0;
    return 0;
}

bool TileProxyConnection::countHeadBytes(size_t length)
{
    _incoming.headBytes += qint64(length);
    return _incoming.headBytes <= _server.limits().maxHeaderBytes;
}

int TileProxyConnection::refuse(TileProxyResponse answer)
{
    _refusal = std::move(answer);
    return -1;
}

int TileProxyConnection::target(const char* at, size_t length)
{
    if (!countHeadBytes(length))
        return refuse(TileProxyResponse::text(431, QStringLiteral("Request Header Fields Too Large")));
    _incoming.target.append(at, qsizetype(length));
    return 0;
}

int TileProxyConnection::headerField(const char* at, size_t length)
{
    if (_incoming.inValue || _incoming.headLines == 0) {
        if (_incoming.inValue)
            endHeaderLine();
        if (++_incoming.headLines > _server.limits().maxHeaderLines)
            return refuse(TileProxyResponse::text(431, QStringLiteral("Request Header Fields Too Large")));
    }
    if (!countHeadBytes(length))
        return refuse(TileProxyResponse::text(431, QStringLiteral("Request Header Fields Too Large")));
    _incoming.field.append(at, qsizetype(length));
    return 0;
}

int TileProxyConnection::headerValue(const char* at, size_t length)
{
    _incoming.inValue = true;
    if (!countHeadBytes(length))
        return refuse(TileProxyResponse::text(431, QStringLiteral("Request Header Fields Too Large")));
    _incoming.value.append(at, qsizetype(length));
    return 0;
}

void TileProxyConnection::endHeaderLine()
{
    const QByteArray& name = _incoming.field;
    if (name.compare("host", Qt::CaseInsensitive) == 0) {
        ++_incoming.hostLines;
        _incoming.host = _incoming.value.trimmed();
    } else if (name.compare("content-length", Qt::CaseInsensitive) == 0) {
        _incoming.contentLength = true;
    } else if (name.compare("transfer-encoding", Qt::CaseInsensitive) == 0) {
        _incoming.transferEncoding = true;
    }
    _incoming.field.resize(0);
    _incoming.value.resize(0);
    _incoming.inValue = false;
}

int TileProxyConnection::headersComplete()
{
    if (_incoming.inValue || !_incoming.field.isEmpty())
        endHeaderLine();
    // Two Host lines, or a body length said two ways, make the request ambiguous.
    if (_incoming.hostLines > 1 || (_incoming.contentLength && _incoming.transferEncoding))
        return refuse(TileProxyResponse::text(400, QStringLiteral("Bad Request")));
    // The proxy serves GET only: a body is refused before a byte of it is read.
    if (_incoming.transferEncoding || (_incoming.contentLength && _parser.content_length > 0))
        return refuse(TileProxyResponse::text(413, QStringLiteral("Payload Too Large")));
    return 0;
}

int TileProxyConnection::messageComplete()
{
    _inMessage = false;
    ++_requests;
    const bool keepAlive = http_should_keep_alive(&_parser) != 0 && !_parser.upgrade;
    const bool http10 = _parser.http_major == 1 && _parser.http_minor == 0;
    const bool headOnly = _parser.method == HTTP_HEAD;
    const QByteArray method(http_method_str(static_cast<http_method>(_parser.method)));
    QString path;
    QByteArray query;
    splitTarget(_incoming.target, &path, &query);
    const quint64 slot = reserve(!keepAlive, headOnly, keepAlive && http10);
    if (!keepAlive) {
        _stopReading = true;
        _unparsed.clear();
    }
    _server.requestRead(*this, slot, TileProxyRequest::parse(method, path, query), _incoming.host);
    if (_phase != Phase::Open)
        return -1;
    // Read no further while the answers wait: pipelined requests stay in the socket.
    if (_stopReading || backPressure())
        http_parser_pause(&_parser, 1);
    return 0;
}

// ---- answering ----

quint64 TileProxyConnection::reserve(bool closeAfter, bool headOnly, bool keepAlive)
{
    Slot slot;
    slot.closeAfter = closeAfter;
    slot.headOnly = headOnly;
    slot.keepAlive = keepAlive;
    _slots.push_back(std::move(slot));
    return _firstSlot + _slots.size() - 1;
}

void TileProxyConnection::deliver(quint64 slot, TileProxyResponse response)
{
    if (_phase != Phase::Open || slot < _firstSlot || slot - _firstSlot >= _slots.size())
        return;
    Slot& target = _slots[slot - _firstSlot];
    if (target.ready)
        return;
    target.ready = true;
    target.response = std::move(response);
    // An answer that waits for others holds no open file (see TileProxyResponse::file).
    if ((slot != _firstSlot || isWriting()) && !target.response.filePath.isEmpty())
        target.response.file.reset();
    pump();
}

void TileProxyConnection::pump()
{
    while (_phase == Phase::Open && !isWriting() && !_closeAfterOutput && !_slots.empty() && _slots.front().ready) {
        Slot slot = std::move(_slots.front());
        _slots.pop_front();
        ++_firstSlot;
        if (slot.closeAfter) {
            _closeAfterOutput = true;
            _slots.clear();
        }
        startAnswer(slot);
        if (_phase != Phase::Open)
            return;
        if (!flush())
            break;
    }
    if (_phase != Phase::Open)
        return;
    if (_closeAfterOutput && !isWriting()) {
        startLinger();
        return;
    }
    if (_slots.empty() && !isWriting()) {
        _lastActivityMs = _server.nowMs();
        _server.touch(*this);
    }
    updateInterest();
}

void TileProxyConnection::startAnswer(Slot& slot)
{
    TileProxyResponse& response = slot.response;
    std::shared_ptr<const OpenFile> file = std::move(response.file);
    if (!file && !response.filePath.isEmpty()) {
        file = OpenFile::open(response.filePath);
        if (!file) {
            // The file went between the lookup and now (a clean-up ran): the tile is not
            // available rather than empty.
            response = TileProxyResponse::upstreamUnavailable();
        }
    }
    if (file) {
        _out.push_back(head(response, file->size(), slot.closeAfter, slot.keepAlive));
        if (!slot.headOnly && file->size() > 0) {
            _file = std::move(file);
            _fileOffset = 0;
            _fileEnd = off_t(_file->size());
        }
        return;
    }
    _out.push_back(head(response, response.body.size(), slot.closeAfter, slot.keepAlive));
    if (!slot.headOnly && !response.body.isEmpty())
        _out.push_back(std::move(response.body));
}

bool TileProxyConnection::flush()
{
    while (!_out.empty()) {
        iovec parts[kMaxIovecs];
        int count = 0;
        for (auto it = _out.begin(); it != _out.end() && count < kMaxIovecs; ++it, ++count) {
            const qsizetype skip = count == 0 ? _outOffset : 0;
            parts[count].iov_base = const_cast<char*>(it->constData() + skip);
            parts[count].iov_len = size_t(it->size() - skip);
        }
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = size_t(count);
        // The head of a cache hit waits for the file's first bytes (one packet when it fits).
        const int more = _file ? MSG_MORE : 0;
        const ssize_t sent = ::sendmsg(_fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT | more);
        if (sent < 0) {
            if (isTemporary(errno)) {
                updateInterest();
                return false;
            }
            closeNow();
            return false;
        }
        _lastProgressMs = _server.nowMs();
        qsizetype left = qsizetype(sent);
        while (left > 0 && !_out.empty()) {
            const qsizetype rest = _out.front().size() - _outOffset;
            if (left >= rest) {
                left -= rest;
                _out.pop_front();
                _outOffset = 0;
            } else {
                _outOffset += left;
                left = 0;
            }
        }
    }
    while (_file) {
        if (_fileOffset >= _fileEnd) {
            _file.reset();
            break;
        }
        const ssize_t sent = ::sendfile(_fd, _file->descriptor(), &_fileOffset,
                                        size_t(std::min(_fileEnd - _fileOffset, kSendfileChunk)));
        if (sent < 0) {
            if (isTemporary(errno)) {
                updateInterest();
                return false;
            }
            closeNow();
            return false;
        }
        if (sent == 0) {
            // The file shrank under us: the promised length cannot be kept.
            closeNow();
            return false;
        }
        _lastProgressMs = _server.nowMs();
    }
    return true;
}

void TileProxyConnection::onWritable()
{
    if (_phase != Phase::Open)
        return;
    if (flush())
        pump();
}

bool TileProxyConnection::isIdle() const
{
    return _phase == Phase::Lingering || (_slots.empty() && !isWriting());
}

qint64 TileProxyConnection::unsentBytes() const
{
    qint64 bytes = _file ? qint64(_fileEnd - _fileOffset) : 0;
    for (const QByteArray& chunk : _out)
        bytes += chunk.size();
    bytes -= _outOffset;
    for (const Slot& slot : _slots) {
        if (slot.ready)
            bytes += slot.response.body.size();
    }
    return bytes;
}

bool TileProxyConnection::backPressure() const
{
    const TileProxyHttpLimits& limits = _server.limits();
    return qsizetype(_slots.size()) >= limits.maxPendingAnswers || unsentBytes() >= limits.maxUnsentBytes;
}

void TileProxyConnection::updateInterest()
{
    if (_phase != Phase::Open)
        return;
    const bool paused = HTTP_PARSER_ERRNO(&_parser) == HPE_PAUSED;
    const bool blocked = _stopReading || backPressure();
    if (paused && !blocked && !_resumeQueued) {
        // Not from here: this may run inside a handler's answer, which must not see the next
        // request arrive before it returns.
        _resumeQueued = true;
        QMetaObject::invokeMethod(this, &TileProxyConnection::resumeParsing, Qt::QueuedConnection);
    }
    quint32 events = 0;
    if (!blocked && !paused)
        events |= EPOLLIN;
    if (isWriting())
        events |= EPOLLOUT;
    if (events != _interest) {
        _interest = events;
        _server.setInterest(*this, events);
    }
}

// ---- closing ----

void TileProxyConnection::startLinger()
{
    _phase = Phase::Lingering;
    _lingerStartMs = _server.nowMs();
    _lingerBytes = 0;
    _slots.clear();
    _unparsed.clear();
    ::shutdown(_fd, SHUT_WR);
    _interest = EPOLLIN;
    _server.setInterest(*this, _interest);
}

void TileProxyConnection::drain(char* buffer, qsizetype capacity)
{
    // Bounded per call: a client that keeps sending does not hold the worker.
    for (int i = 0; i < 16; ++i) {
        const ssize_t n = ::recv(_fd, buffer, size_t(capacity), 0);
        if (n < 0 && isTemporary(errno))
            return;
        if (n <= 0) {
            closeNow();
            return;
        }
        _lingerBytes += n;
        if (_lingerBytes > _server.limits().lingerBytes) {
            closeNow();
            return;
        }
    }
}

void TileProxyConnection::checkTimeouts(qint64 nowMs)
{
    const TileProxyHttpLimits& limits = _server.limits();
    bool expired = false;
    if (_phase == Phase::Lingering) {
        expired = nowMs - _lingerStartMs >= limits.lingerTimeout.count();
    } else if (_phase == Phase::Open) {
        if (isWriting())
            expired = nowMs - _lastProgressMs >= limits.sendTimeout.count();
        else if (_inMessage || _requests == 0)
            expired = nowMs - (_requests == 0 ? _openedMs : _messageStartMs) >= limits.headerTimeout.count();
        else if (_slots.empty())
            expired = nowMs - _lastActivityMs >= limits.idleTimeout.count();
        // Otherwise its answers are being made; their own time limits apply.
    }
    if (expired)
        closeNow();
}

void TileProxyConnection::closeNow()
{
    if (_phase == Phase::Closed)
        return;
    _phase = Phase::Closed;
    _server.forget(*this);
    _file.reset();
    ::close(_fd);
    _fd = -1;
    _slots.clear();
    _out.clear();
    _unparsed.clear();
    // Answerers may still hold this connection (through a QPointer) and the parser may be
    // calling it right now: it goes on a later turn of the event loop.
    deleteLater();
}

QByteArray TileProxyConnection::head(const TileProxyResponse& response, qint64 bodySize, bool closeAfter,
                                     bool keepAlive)
{
    QByteArray out;
    out.reserve(256);
    out += "HTTP/1.1 ";
    out += QByteArray::number(response.status);
    out += ' ';
    out += reasonPhrase(response.status);
    out += "\r\n";
    for (const auto& [key, value] : response.headers) {
        out += key;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    if (response.status != 204 && response.status != 304) {
        out += "Content-Length: ";
        out += QByteArray::number(bodySize);
        out += "\r\n";
    }
    if (closeAfter)
        out += "Connection: close\r\n";
    else if (keepAlive)
        out += "Connection: keep-alive\r\n";
    out += "\r\n";
    return out;
}
