#pragma once

#include "tests/support/loopback_http_server.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

// A loopback trace collector answering each request with the next scripted answer (200 once the
// script is used up). Every request is logged by the server.
class ScriptedCollector {
public:
    ScriptedCollector()
    {
        server.setHandler([this](const RecordedRequest&) {
            QMutexLocker lock(&_mutex);
            return _script.isEmpty() ? HttpRoute{.status = 200} : _script.takeFirst();
        });
    }

    void script(QList<HttpRoute> answers)
    {
        QMutexLocker lock(&_mutex);
        _script = std::move(answers);
    }

    QUrl tracesUrl() const { return QUrl(server.baseUrl() + QStringLiteral("/otlp/v1/traces")); }

private:
    QMutex _mutex;
    QList<HttpRoute> _script;

public:
    // Last, so it stops answering before the script goes.
    LoopbackHttpServer server;
};

// A stored request as the buffer keeps it.
inline QString storedElement(const QUrl& url, const QByteArray& body,
                             const QByteArray& contentType = QByteArrayLiteral("application/x-protobuf"))
{
    nlohmann::ordered_json element;
    element["uri"] = url.toString().toStdString();
    element["headers"] = {{"Content-Type", contentType.toStdString()}};
    element["body"] = body.toBase64().toStdString();
    return QString::fromStdString(element.dump());
}
