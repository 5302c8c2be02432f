#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <qcorotask.h>

#include <functional>

class LocalizationScope;
class StyledText;
class TapArea;

// The support and legal card of the information screen: links to the privacy policy and the
// terms of use, the support message and the link that writes to the support team.
// Its texts come from the catalogue of the nearest localization scope. A card may be built before
// it is placed in its final view tree, so it reads them again once it finds a scope (when it is
// given a parent and when it is shown) and whenever that scope loads another language.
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
    // The link row: the two links with the free space spread evenly around them.
    QWidget* linkRow() const { return _linkRow; }

    // The shown texts, in the order privacy policy, terms of use, support message, e-mail link.
    QStringList texts() const;

protected:
    bool event(QEvent* event) override;

private:
    void launchUrl(const QUrl& url) const;
    // Follows the nearest scope, if one is reachable now, and reads the texts from its catalogue.
    void findScope();
    void retranslate();

    UrlOpener _open;
    QPointer<const LocalizationScope> _scope;
    QWidget* _linkRow = nullptr;
    TapArea* _privacy = nullptr;
    TapArea* _terms = nullptr;
    TapArea* _email = nullptr;
    StyledText* _privacyText = nullptr;
    StyledText* _termsText = nullptr;
    StyledText* _message = nullptr;
    StyledText* _emailText = nullptr;
};
