#pragma once

#include <QObject>

#include <utility>

// Signal carrier for ObservableValue<T>; a class template cannot declare signals itself.
class ObservableNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    // Emitted after the value changed, never for a set to an equal value.
    void changed();
};

// A value that tells its listeners when it changes, and only then.
template <typename T>
class ObservableValue final : public ObservableNotifier {
public:
    explicit ObservableValue(T initial = T{}, QObject* parent = nullptr)
        : ObservableNotifier(parent), _value(std::move(initial))
    {
    }

    const T& value() const { return _value; }

    // Answers whether the value changed (and listeners were told).
    bool set(T value)
    {
        if (_value == value)
            return false;
        _value = std::move(value);
        emit changed();
        return true;
    }

private:
    T _value;
};
