#pragma once

#include "core/data/models/position_fix.h"

#include <QObject>
#include <QString>

// A broadcast stream of own positions: any number of listeners connect to fixReceived (and
// errorOccurred); a listener stops by disconnecting. Emissions are synchronous, in the order the
// owner emits them. The owner emits; a stream that is closed emits nothing any more.
class PositionFixStream : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Hands `fix` to every listener, unless the stream is closed.
    void add(const PositionFix& fix)
    {
        if (!_closed)
            emit fixReceived(fix);
    }
    void addError(const QString& error)
    {
        if (!_closed)
            emit errorOccurred(error);
    }
    // Nothing is emitted afterwards.
    void close() { _closed = true; }
    bool isClosed() const { return _closed; }

signals:
    void fixReceived(const PositionFix& fix);
    void errorOccurred(const QString& error);

private:
    bool _closed = false;
};
