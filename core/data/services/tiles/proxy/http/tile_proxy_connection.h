#pragma once

#include "core/data/services/tiles/proxy/http/tile_proxy_connection_host.h"
#include "core/data/services/tiles/proxy/http/tile_proxy_response.h"

#include <QByteArray>
#include <QObject>

#include <deque>
#include <list>
#include <optional>

#include <http_parser.h>
#include <sys/types.h>

class TileProxyHttpServer;

// One client connection of the tile proxy, on the proxy worker's thread: reads requests with
// http_parser straight from the socket and writes the answers back, cache hits with
// sendfile(). Owned by its TileProxyHttpServer, which watches the socket and calls it when
// it is readable or writable; answerers keep a QPointer (through TileProxyResponder), which
// goes null when the connection is gone.
//
// HTTP/1.1 as written: one answer per request, in request order even when a later request is
// answered first (each request reserves a slot, and a slot is written once every slot before
// it is); HEAD answers carry no body; HTTP/1.0 closes after its answer unless it asked to be
// kept alive; "Connection: close" and a switch of protocols close after the answer. A request
// whose head cannot be read (malformed, two Host lines, both Content-Length and
// Transfer-Encoding) answers 400, a head past the limits 431, and any request body 413,
// without reading the body; each of these closes the connection.
//
// Nothing grows with what a client sends: only the request target and the Host header are
// kept of a request, bounded by TileProxyHttpLimits; the connection is not read while too
// many answers are due or too many answer bytes wait for the client (pipelining
// back-pressure), and is dropped when its client stops taking answers or stops sending.
class TileProxyConnection : public QObject {
    Q_OBJECT
public:
    // Takes over `fd`, a connected socket; `parent` owns the connection (the server).
    TileProxyConnection(TileProxyConnectionHost& host, int fd, qint64 nowMs, QObject* parent);
    ~TileProxyConnection() override;

    // Fills a reserved slot and writes whatever is now in order. A slot filled twice keeps its
    // first answer; filling a slot of a closed connection does nothing.
    void deliver(quint64 slot, TileProxyResponse response);
    // The client is still there to read an answer.
    bool isConnected() const { return _phase == Phase::Open; }

    // The bytes of the status line and headers of `response` for a body of `bodySize` bytes.
    // `keepAlive` adds "Connection: keep-alive" (an HTTP/1.0 client that asked for it).
    static QByteArray head(const TileProxyResponse& response, qint64 bodySize, bool closeAfter, bool keepAlive = false);

private:
    friend class TileProxyHttpServer;
    friend struct TileProxyParserCallbacks;

    enum class Phase {
        Open,      // reading requests and writing answers
        Lingering, // every answer written and the sending side shut: dropping what still comes
        Closed,
    };

    struct Slot {
        bool ready = false;
        bool closeAfter = false;
        bool headOnly = false;  // HEAD: the head of the answer only
        bool keepAlive = false; // say "Connection: keep-alive" (HTTP/1.0)
        TileProxyResponse response;
    };

    // What is kept of the request being read.
    struct Incoming {
        QByteArray target;
        QByteArray field;
        QByteArray value;
        bool inValue = false;
        QByteArray host;
        int hostLines = 0;
        bool contentLength = false;
        bool transferEncoding = false;
        qint64 headBytes = 0;
        int headLines = 0;
    };

    // Called by the server.
    void onReadable(char* buffer, qsizetype capacity);
    void onWritable();
    void onHangUp();
    // Closes the connection when one of its time limits has passed.
    void checkTimeouts(qint64 nowMs);
    // Nothing is under way: no answer due, nothing to send. Such a connection may make room
    // for a new one.
    bool isIdle() const;
    void closeNow();

    // Parser callbacks.
    int messageBegin();
    int target(const char* at, size_t length);
    int headerField(const char* at, size_t length);
    int headerValue(const char* at, size_t length);
    int headersComplete();
    int messageComplete();
    bool countHeadBytes(size_t length);
    void endHeaderLine();
    // Stops reading this connection: `answer` is the last one it gets.
    int refuse(TileProxyResponse answer);

    void feed(const char* data, qsizetype length);
    void resumeParsing();
    quint64 reserve(bool closeAfter, bool headOnly, bool keepAlive);
    void pump();
    void startAnswer(Slot& slot);
    // Writes what is queued; answers whether all of it went.
    bool flush();
    void startLinger();
    void drain(char* buffer, qsizetype capacity);
    bool isWriting() const { return !_out.empty() || _file; }
    bool backPressure() const;
    qint64 unsentBytes() const;
    // Reads (and the write-readiness watch) as the state now asks.
    void updateInterest();

    TileProxyConnectionHost& _server;
    int _fd;
    Phase _phase = Phase::Open;
    http_parser _parser;
    Incoming _incoming;
    std::optional<TileProxyResponse> _refusal;
    // Read but not parsed yet: what followed a request at which parsing paused.
    QByteArray _unparsed;
    bool _inMessage = false;
    bool _stopReading = false;
    bool _resumeQueued = false;
    int _requests = 0;

    std::deque<Slot> _slots;
    quint64 _firstSlot = 0;
    // Answer bytes not yet taken by the socket: whole chunks, the first from _outOffset on,
    // then the open file of a cache hit from _fileOffset to _fileEnd.
    std::deque<QByteArray> _out;
    qsizetype _outOffset = 0;
    std::shared_ptr<const OpenFile> _file;
    off_t _fileOffset = 0;
    off_t _fileEnd = 0;
    bool _closeAfterOutput = false;

    quint32 _interest = 0;
    qint64 _openedMs;
    qint64 _messageStartMs = 0;
    qint64 _lastActivityMs;
    qint64 _lastProgressMs = 0;
    qint64 _lingerStartMs = 0;
    qint64 _lingerBytes = 0;
    // Where the server keeps this connection in its least-recently-active order.
    std::list<TileProxyConnection*>::iterator _order;
};
