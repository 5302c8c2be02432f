#pragma once

#include <QObject>
#include <QString>

// A stream of texts for one listener, such as the live distance to a point: the listener
// connects to `text` and cancels by deleting the stream.
class TextStream : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void text(const QString& text);
};
