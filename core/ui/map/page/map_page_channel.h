#pragma once

#include <QObject>
#include <QString>

// The application's end of the map page's script channel: registered on the page's
// QWebChannel under kObjectName, it receives every JSON text the page posts with
// window.kelvara.postMessage(text) and hands it on as messageReceived.
class MapPageChannel : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kObjectName = "kelvara";

    explicit MapPageChannel(QObject* parent = nullptr) : QObject(parent) {}

    // Called by the page through Qt WebChannel.
    Q_INVOKABLE void postMessage(const QString& json);

signals:
    void messageReceived(const QString& json);
};
