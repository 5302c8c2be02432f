#pragma once

#include "app/map/map_web_host.h"

#include <QPointer>

class MapPageChannel;
class QWebChannel;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

// The map page in Qt WebEngine: a QWebEngineView whose page carries the script channel
// "kelvara" over Qt WebChannel (the page's channel shim offers window.kelvara.postMessage on
// top of it), keeps the page's last console error, and draws on the page background colour
// while a page loads. No context menu of its own: the page handles right presses.
class WebEngineMapHost final : public MapWebHost {
    Q_OBJECT
public:
    // A load that has not finished within this long counts as failed.
    static constexpr int kLoadTimeoutMs = 60'000;

    // `profile` holds the web view's storage (the per-user folder set up at start-up); nullptr
    // uses Qt WebEngine's default profile. The profile must outlive the host.
    explicit WebEngineMapHost(QWebEngineProfile* profile = nullptr, QObject* parent = nullptr);
    ~WebEngineMapHost() override;

    QWidget* view() override;
    QCoro::Task<bool> loadHtml(QString html, QUrl baseUrl) override;
    QCoro::Task<Outcome<>> runScript(QString script) override;
    QCoro::Task<Outcome<QVariant>> evaluate(QString script) override;
    QString lastConsoleError() const override { return _lastConsoleError; }

    QWebEnginePage* page() const;

private:
    class Page;

    QPointer<QWebEngineView> _view;
    QPointer<Page> _page;
    QWebChannel* _channel;
    MapPageChannel* _channelObject;
    QString _lastConsoleError;
};
