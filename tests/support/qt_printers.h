#pragma once

#include <QDateTime>
#include <QString>

#include <ostream>

// Readable GoogleTest failure output for Qt values (found by argument-dependent lookup).
// Every test executable force-includes this header (tests/CMakeLists.txt).
inline void PrintTo(const QString& value, std::ostream* os)
{
    *os << '"' << value.toStdString() << '"';
}

inline void PrintTo(const QDateTime& value, std::ostream* os)
{
    *os << value.toString(Qt::ISODateWithMs).toStdString();
}
