#pragma once

#include "core/data/services/tiles/proxy/http/tile_proxy_response.h"

#include <QPointer>

#include <memory>

class TileProxyConnection;

// The way to answer one proxy request, now or later. Copies share one answer: the first
// send() counts, later ones do nothing. Sending after the client has gone does nothing.
// When the last copy is dropped without an answer, the request gets 500 "Internal Server
// Error", so a handler that loses a request cannot leave the connection waiting.
//
// Use it, copy it and drop it on the proxy worker's thread only. Work that runs elsewhere
// (a thread pool) gets copies of its inputs and hands its result back with
// TileProxyContext::post(), where the responder answers.
class TileProxyResponder {
public:
    TileProxyResponder() = default;
    TileProxyResponder(TileProxyConnection* connection, quint64 slot);

    void send(TileProxyResponse response) const;
    // The client is still there to read an answer.
    bool isConnected() const;
    bool hasAnswered() const;

private:
    struct State {
        QPointer<TileProxyConnection> connection;
        quint64 slot = 0;
        bool answered = false;
        ~State();
    };
    std::shared_ptr<State> _state;
};
