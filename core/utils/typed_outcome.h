#pragma once

#include "core/utils/outcome.h"

#include <QString>

#include <type_traits>
#include <utility>
#include <variant>

// The result of a call whose failures the caller tells apart: a value; an error `E` the peer
// answered with (its code or status matters to the caller, e.g. a 404 or a rejected code); or a
// Failure that got no usable answer (no connection, a time-out, a body that is not JSON). Both
// kinds of failure give their text through error(); E gives it through its toString().
//
//   TeamApiOutcome<> done = co_await client.deleteSharedRoute(deviceId, orgId, cloudId);
//   if (const TeamApiException* api = done.typedError(); api && api->statusCode == 404)
//       ...  // already gone
//
// With T = void the success holds nothing: `return {};` or `return TypedOutcome<void, E>::success();`.
template <typename T, typename E>
class [[nodiscard]] TypedOutcome {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    TypedOutcome() requires std::is_void_v<T> : _state(std::in_place_index<0>) {}
    template <typename U = Stored>
    requires(!std::is_void_v<T> && std::is_same_v<U, Stored>) TypedOutcome(U value)
        : _state(std::in_place_index<0>, std::move(value))
    {
    }
    TypedOutcome(E error) : _state(std::in_place_index<1>, std::move(error)) {}
    TypedOutcome(Failure failure) : _state(std::in_place_index<2>, std::move(failure)) {}

    static TypedOutcome success() requires std::is_void_v<T> { return {}; }

    bool ok() const { return _state.index() == 0; }
    explicit operator bool() const { return ok(); }

    // The value; only when ok().
    const Stored& value() const& requires(!std::is_void_v<T>) { return std::get<0>(_state); }
    Stored& value() & requires(!std::is_void_v<T>) { return std::get<0>(_state); }
    Stored&& value() && requires(!std::is_void_v<T>) { return std::get<0>(std::move(_state)); }
    const Stored* operator->() const requires(!std::is_void_v<T>) { return &std::get<0>(_state); }
    const Stored& operator*() const& requires(!std::is_void_v<T>) { return std::get<0>(_state); }

    // The peer's error, or nullptr (success, or a failure without an answer).
    const E* typedError() const { return std::get_if<1>(&_state); }
    // The failure without a usable answer, or nullptr.
    const Failure* failure() const { return std::get_if<2>(&_state); }

    // The failure's text (E's toString() or the Failure's text); empty when ok().
    QString error() const
    {
        if (const E* typed = typedError())
            return typed->toString();
        if (const Failure* plain = failure())
            return plain->text;
        return {};
    }

    // The same failure as a result of another value type; only when !ok().
    template <typename U>
    TypedOutcome<U, E> forward() const
    {
        if (const E* typed = typedError())
            return *typed;
        return *failure();
    }

private:
    std::variant<Stored, E, Failure> _state;
};
