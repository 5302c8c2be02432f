#pragma once

#include "tests/core/data/services/tiles/support/proxy_test_support.h"

#include <QByteArray>
#include <QList>

#include <chrono>
#include <utility>

// A plain blocking TCP connection to a loopback port, for tests that send what no HTTP client
// would (floods, malformed heads, pipelined bursts) and read exactly what comes back. It does
// not need the test thread's event loop, so the peer may be another thread or process. Every
// wait is bounded.
class RawHttpConnection {
public:
    explicit RawHttpConnection(quint16 port);
    ~RawHttpConnection();
    RawHttpConnection(const RawHttpConnection&) = delete;
    RawHttpConnection& operator=(const RawHttpConnection&) = delete;

    bool isOpen() const { return _fd >= 0; }
    // Sends all of `bytes`; false when the peer stopped taking them within `timeout` or the
    // connection failed (the bytes sent so far are in sentBytes()).
    bool send(const QByteArray& bytes, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    qint64 sentBytes() const { return _sent; }
    // Reads until the peer closes, `maxBytes` arrived or `timeout` passes; answers whether the
    // peer closed (an orderly close or a reset). What arrived is in received().
    bool readUntilClosed(std::chrono::milliseconds timeout = std::chrono::seconds(5), qint64 maxBytes = 1LL << 30);
    // Reads until `count` whole answers (see parseAnswers) arrived, the peer closes or `timeout`
    // passes; answers whether they arrived.
    bool readAnswers(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Whether the peer has closed the connection by now (reads what is waiting).
    bool peerClosed(std::chrono::milliseconds wait = std::chrono::milliseconds::zero());
    // Reads what arrives within `timeout` (one read); answers whether anything did.
    bool readSome(std::chrono::milliseconds timeout);
    const QByteArray& received() const { return _received; }
    // What arrived so far, which is then forgotten.
    QByteArray takeReceived() { return std::exchange(_received, {}); }
    void close();

private:
    int _fd = -1;
    qint64 _sent = 0;
    bool _closedByPeer = false;
    QByteArray _received;
};

// The whole answers at the start of `bytes`, in order, each with its head and its body
// (Content-Length bytes; none for answers to HEAD, whose positions `headAnswers` lists).
// `rest` receives what follows the last whole answer.
QList<WireResponse> parseAnswers(const QByteArray& bytes, const QList<int>& headAnswers = {},
                                 QByteArray* rest = nullptr);
