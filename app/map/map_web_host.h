#pragma once

#include "core/utils/outcome.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <qcoro/qcorotask.h>

class QWidget;

// The web view that shows the map page, as the map container uses it: load a page given as
// HTML text, run scripts with or without a result, and hear what the page posts on its script
// channel "kelvara". The real one is WebEngineMapHost over Qt WebEngine; the container's tests
// use a fake that records scripts and injects messages and results.
class MapWebHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MapWebHost() override = default;

    // The view to place in the container; owned by the host.
    virtual QWidget* view() = 0;

    // Loads `html` as the page, with `baseUrl` as its address for relative URLs and its origin;
    // completes when the load has finished, true when it succeeded.
    virtual QCoro::Task<bool> loadHtml(QString html, QUrl baseUrl) = 0;
    // Runs a script in the page; completes when it has run. A failure is a failure of the web
    // view itself (no page any more); errors thrown by the script stay in the page.
    virtual QCoro::Task<Outcome<>> runScript(QString script) = 0;
    // Runs a script and answers the value of its last expression (an invalid QVariant for
    // undefined and null).
    virtual QCoro::Task<Outcome<QVariant>> evaluate(QString script) = 0;

    // The last error the page wrote to its console (uncaught exceptions included), or empty.
    virtual QString lastConsoleError() const = 0;

signals:
    // A text the page posted with window.kelvara.postMessage(text).
    void messagePosted(const QString& text);
};
