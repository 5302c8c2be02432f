#pragma once

#include <QUrl>
#include <QWidget>

#include <qcorotask.h>

#include <functional>

class TapArea;

// The support and legal card of the information screen: links to the privacy policy and the
// terms of use, the support message and the link that writes to the support team.
class SupportCard final : public QWidget {
    Q_OBJECT
public:
    struct Links {
        QUrl privacyPolicy;
        QUrl termsOfUse;
    };
    // Opens a page in the system's URL handler; the answer is not checked.
    using UrlOpener = std::function<void(const QUrl&)>;

    // `onEmailTeam` runs on each tap of the e-mail link; `open` defaults to the system's handler
    // for web pages (https, or http to this machine; other links are not opened).
    SupportCard(Links links, std::function<QCoro::Task<>()> onEmailTeam, QWidget* parent, UrlOpener open = {});

    TapArea* privacyLink() const { return _privacy; }
    TapArea* termsLink() const { return _terms; }
    TapArea* emailLink() const { return _email; }

private:
    void launchUrl(const QUrl& url) const;

    UrlOpener _open;
    TapArea* _privacy;
    TapArea* _terms;
    TapArea* _email;
};
