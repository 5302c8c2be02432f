#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <variant>

// The value of a span attribute: text, integer, double or boolean, as OTLP carries them.
using TelemetryValue = std::variant<QString, qint64, double, bool>;

// One attribute of a span: a key and a typed value.
struct TelemetryAttribute {
    QString key;
    TelemetryValue value;

    bool operator==(const TelemetryAttribute&) const = default;
};

// Attributes of a span, in the order they are set: text, integer, double or bool values (any
// other value goes as its text).
using TelemetryAttributes = QList<QPair<QString, QVariant>>;
