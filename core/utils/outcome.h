#pragma once

#include <QString>

#include <utility>
#include <variant>

// Why something failed, in words a log or a user can read.
struct Failure {
    QString text;
};

// The result of an operation that can fail: a value, or a Failure with its text. A Failure
// converts to an Outcome of any type, so a function can `return Failure{text};`.
//
//   Outcome<QByteArray> read = cache.read(key);
//   if (!read)
//       qCWarning(lcTilesUpstream) << read.error();
template <typename T = void>
class [[nodiscard]] Outcome {
public:
    Outcome(T value) : _state(std::in_place_index<0>, std::move(value)) {}
    Outcome(Failure failure) : _state(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return _state.index() == 0; }
    explicit operator bool() const { return ok(); }

    // The value; only when ok().
    const T& value() const& { return std::get<0>(_state); }
    T& value() & { return std::get<0>(_state); }
    T&& value() && { return std::get<0>(std::move(_state)); }
    const T& operator*() const& { return value(); }
    T& operator*() & { return value(); }
    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }
    // The value, or `fallback` after a failure.
    T valueOr(T fallback) const& { return ok() ? value() : std::move(fallback); }

    // The failure's text; empty when ok().
    QString error() const { return ok() ? QString() : std::get<1>(_state).text; }

private:
    std::variant<T, Failure> _state;
};

// An operation that yields nothing but can fail.
template <>
class [[nodiscard]] Outcome<void> {
public:
    Outcome() = default;
    Outcome(Failure failure) : _failed(true), _error(std::move(failure.text)) {}

    static Outcome success() { return {}; }

    bool ok() const { return !_failed; }
    explicit operator bool() const { return ok(); }
    QString error() const { return _error; }

private:
    bool _failed = false;
    QString _error;
};
