#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <functional>

// The e-mail to the support team: a mail link with the caller's subject and a body footer naming
// the program and the system, handed to the desktop's opener ("xdg-open"), with the system's URL
// handler as fallback. Only "mailto:" links are ever opened.
class SupportEmail {
public:
    // What the footer says of the running program and system.
    struct Platform {
        QString appName;
        QString version;
        QString build;
        QString osName;
        QString osVersion;
    };
    // How the link is opened; the defaults are the desktop's.
    struct Openers {
        // Run with the link as its only argument; exit code 0 means the desktop took it. Empty:
        // "xdg-open".
        QString program;
        // The fallback; false when it could not open the link.
        std::function<bool(const QUrl&)> urlHandler;
    };

    // The running program ("Kelvara", its version and build number) on the running system
    // ("linux" and the system's own description of its version).
    static Platform currentPlatform();
    // Three empty lines, "---", the program line and the system line, each ended by a line break.
    static QString body(const Platform& platform);
    // key=value pairs in the given order joined by "&", keys and values percent-encoded as URI
    // components (UTF-8; all but letters, digits and - _ . ! ~ * ' ( ) as %XX, upper-case).
    static QString encodeMailtoQuery(const QList<QPair<QString, QString>>& pairs);
    // "mailto:<address>?subject=...&body=...".
    static QString mailtoLink(const QString& address, const QString& subject, const Platform& platform);

    // Runs `program` on the link and answers whether it ended with exit code 0; a program that
    // cannot be started logs "External mailto launch failed: <error>" and answers false.
    static QCoro::Task<bool> openExternally(const QString& link, const QString& program);

private:
    friend QCoro::Task<> launchSupportEmail(const QString&, const QString&, const Openers&, const Platform&);
    // The coroutines take copies made from named values here: GCC destroys a temporary handed
    // straight to a coroutine's by-value parameter twice.
    static QCoro::Task<bool> runOpener(QString link, QString program);
    static QCoro::Task<> launch(QString link, Openers openers);
};

// Composes the support e-mail to `address` and opens it: the desktop's opener first, then the
// URL handler; a handler that fails logs "Could not launch support email: <link>". The user sees
// no message either way.
QCoro::Task<> launchSupportEmail(const QString& address, const QString& subject,
                                 const SupportEmail::Openers& openers = {},
                                 const SupportEmail::Platform& platform = SupportEmail::currentPlatform());
