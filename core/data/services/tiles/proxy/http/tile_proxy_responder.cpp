#include "core/data/services/tiles/proxy/http/tile_proxy_responder.h"

#include "core/data/services/tiles/proxy/http/tile_proxy_connection.h"

TileProxyResponder::TileProxyResponder(TileProxyConnection* connection, quint64 slot)
    : _state(std::make_shared<State>())
{
    _state->connection = connection;
    _state->slot = slot;
}

TileProxyResponder::State::~State()
{
    if (!answered && connection)
        connection->deliver(slot, TileProxyResponse::internalError());
}

void TileProxyResponder::send(TileProxyResponse response) const
{
    if (!_state || _state->answered)
        return;
    _state->answered = true;
    if (_state->connection)
        _state->connection->deliver(_state->slot, std::move(response));
}

bool TileProxyResponder::isConnected() const
{
    return _state && _state->connection && _state->connection->isConnected();
}

bool TileProxyResponder::hasAnswered() const
{
    return _state && _state->answered;
}
