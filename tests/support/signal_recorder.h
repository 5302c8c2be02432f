#pragma once

#include "core/utils/observable_value.h"
#include "tests/support/test_support.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

// Records every emission of one signal of one object, on the thread the object lives on (the
// test's thread). With `read`, each emission also keeps what `read` answers at that moment, so
// a test sees the sequence of values a listener saw; `recordValues` does that for an
// ObservableValue. Stops recording when it goes or when the sender does.
template <typename T = std::monostate>
class SignalRecorder {
public:
    template <typename Sender, typename Signal>
    SignalRecorder(const Sender* sender, Signal signal, std::function<T()> read = {})
        : _seen(std::make_shared<std::vector<T>>())
    {
        _connection = QObject::connect(sender, signal, sender, [seen = _seen, read = std::move(read)] {
            seen->push_back(read ? read() : T{});
        });
    }
    ~SignalRecorder() { QObject::disconnect(_connection); }
    SignalRecorder(SignalRecorder&& other) noexcept = default;
    SignalRecorder& operator=(SignalRecorder&&) = delete;
    SignalRecorder(const SignalRecorder&) = delete;
    SignalRecorder& operator=(const SignalRecorder&) = delete;

    int count() const { return static_cast<int>(_seen->size()); }
    // The values read at each emission, oldest first.
    const std::vector<T>& values() const { return *_seen; }
    // Forgets what was recorded so far.
    void clear() { _seen->clear(); }
    // Runs the event loop until at least `n` emissions were recorded or `timeout` passes;
    // answers whether they were.
    bool waitForCount(int n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const
    {
        return waitUntil([this, n] { return count() >= n; }, timeout);
    }

private:
    std::shared_ptr<std::vector<T>> _seen;
    QMetaObject::Connection _connection;
};

// Records every value `value` changes to.
template <typename T>
SignalRecorder<T> recordValues(ObservableValue<T>& value)
{
    return SignalRecorder<T>(&value, &ObservableNotifier::changed, [&value] { return value.value(); });
}
