#pragma once

#include "core/utils/outcome.h"

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

class QWebEngineProfile;

// The web-view runtime as start-up prepares it: its version, the per-user data folder and the
// one environment (a Qt WebEngine profile) every web view of the process uses.
class WebViewRuntime {
public:
    virtual ~WebViewRuntime() = default;

    // The installed runtime's version, or nothing when it is not installed.
    virtual std::optional<QString> version() = 0;
    // The per-user data folder, or empty when the system names none.
    virtual QString userDataRoot() = 0;
    virtual Outcome<> createFolder(const QString& path) = 0;
    // Once per process, before any web view exists.
    virtual Outcome<> initEnvironment(const QString& userDataFolder) = 0;
};

// Qt WebEngine: present when its helper process is installed; the environment is a named
// profile whose storage and cache live in the user-data folder.
class QtWebEngineRuntime final : public WebViewRuntime {
public:
    std::optional<QString> version() override;
    QString userDataRoot() override;
    Outcome<> createFolder(const QString& path) override;
    Outcome<> initEnvironment(const QString& userDataFolder) override;

    // The profile the environment set up; nullptr before (web views then use Qt's default).
    static QWebEngineProfile* profile();
    // Where Qt WebEngine looks for its helper process.
    static QString helperProcessPath();
};

// The web-view user-data folder under a per-user data folder.
QString webViewUserDataFolder(const QString& userDataRoot);

// Checks the runtime and sets up its environment with the user-data folder. A missing runtime
// is logged with `downloadUrl` and leaves the map page unshown; a missing data folder skips the
// environment without a message; a failing step is logged. Start-up goes on in every case.
QCoro::Task<> bootstrapDesktopWebView(WebViewRuntime& runtime, QString downloadUrl);
