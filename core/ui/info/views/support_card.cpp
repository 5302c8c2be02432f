/*
 * Builds the card once with empty texts and fills them in from a localization scope. The
 * constructor, a change of parent and a show lead to findScope(), which connects to a newly found
 * scope and calls retranslate(); a later language change calls retranslate() directly, so the
 * widgets stay and their texts change. Taps on the two page links pass through launchUrl(), which
 * checks the address before the opener gets it, while the e-mail link starts the caller's
 * coroutine.
 */
#include "core/ui/info/views/support_card.h"

#include "core/l10n/app_localizations.h"
#include "core/l10n/localization_scope.h"
#include "core/ui/widgets/controls/app_card.h"
#include "core/ui/widgets/controls/tap_area.h"
#include "core/ui/widgets/layout/space_around_layout.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/styled_text.h"
#include "core/utils/async/detach.h"
#include "core/utils/log_categories.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

int px(double v)
{
    return static_cast<int>(std::lround(v));
}

// A label padded of(8) on every side; the whole padded area takes the tap.
class TextLink final : public TapArea {
public:
    TextLink(const TextStyle& style, double padding, std::function<void()> onTap)
    {
        auto* layout = new QHBoxLayout(this);
        const int p = px(padding);
        layout->setContentsMargins(p, p, p, p);
        _text = new StyledText(QString(), style, this);
        _text->setAlignment(Qt::AlignCenter);
        layout->addWidget(_text);
        setCursor(Qt::PointingHandCursor);
        setOnTap(std::move(onTap));
    }

    StyledText* text() const { return _text; }

private:
    StyledText* _text;
};

// A line filling the view's contents rectangle (its margins stay empty).
class Line final : public QWidget {
public:
    Line(QRgb color, QWidget* parent = nullptr) : QWidget(parent), _color(color) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(contentsRect(), QColor::fromRgba(_color)); }

private:
    QRgb _color;
};

// Web pages only: https, or plain http to this machine (a local test or demo server).
bool opensExternally(const QUrl& url)
{
    if (!url.isValid())
        return false;
    // QUrl keeps the scheme in lower case, so a plain comparison is enough.
    if (url.scheme() == QLatin1String("https"))
        return true;
    // QHostAddress understands numeric addresses and stays null for a host name, so "localhost"
    // needs its own comparison. The port plays no part.
    const QHostAddress host(url.host());
    return url.scheme() == QLatin1String("http") && (host.isLoopback() || url.host() == QLatin1String("localhost"));
}

} // namespace

// An empty opener is replaced by the system's handler here, so launchUrl() can call _open without
// a check. The parent is also the source of the sizes.
SupportCard::SupportCard(Links links, std::function<QCoro::Task<>()> onEmailTeam, QWidget* parent, UrlOpener open)
    : QWidget(parent)
    , _open(open ? std::move(open) : UrlOpener([](const QUrl& url) { QDesktopServices::openUrl(url); }))
{
    setObjectName(QStringLiteral("SupportCard"));
    const QWidget* c = parent;

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _linkRow = new QWidget;
    _linkRow->setObjectName(QStringLiteral("SupportLinkRow"));
    auto* linkRow = new SpaceAroundLayout(_linkRow);
    const TextStyle linkStyle = AppScale::captionStrong(c);
    // The handler keeps its own copy of the address, because `links` ends with the constructor.
    auto* privacy = new TextLink(linkStyle, AppScale::of(c, 8), [this, url = links.privacyPolicy] { launchUrl(url); });
    privacy->setObjectName(QStringLiteral("PrivacyPolicyLink"));
    _privacy = privacy;
    _privacyText = privacy->text();
    auto* terms = new TextLink(linkStyle, AppScale::of(c, 8), [this, url = links.termsOfUse] { launchUrl(url); });
    terms->setObjectName(QStringLiteral("TermsOfUseLink"));
    _terms = terms;
    _termsText = terms->text();
    // A line 1 wide and 16 high with 8 of space on either side.
    auto* separator = new Line(0xFFE0E0E0);
    separator->setObjectName(QStringLiteral("SupportLinkSeparator"));
    const int gap = px(AppScale::of(c, 8));
    separator->setContentsMargins(gap, 0, gap, 0);
    // The margins count towards the fixed width: with a gap of 8 the widget is 17 wide, and the
    // contents rectangle that Line paints is 1 wide.
    separator->setFixedSize(1 + 2 * gap, px(AppScale::of(c, 16)));
    linkRow->addWidget(_privacy, true);
    linkRow->addWidget(separator, false);
    linkRow->addWidget(_terms, true);
    column->addWidget(_linkRow);

    column->addSpacing(px(AppScale::of(c, 16)));
    auto* divider = new Line(0xFFF5F5F5);
    divider->setFixedHeight(1);
    column->addWidget(divider);
    column->addSpacing(px(AppScale::of(c, 16)));

    _message = new StyledText(QString(), AppScale::captionStrong(c));
    _message->setObjectName(QStringLiteral("SupportMessage"));
    column->addWidget(_message);
    column->addSpacing(px(AppScale::of(c, 8)));

    _emailText = new StyledText(QString(), AppScale::link(c));
    auto* email = new TapArea;
    auto* emailLayout = new QHBoxLayout(email);
    emailLayout->setContentsMargins(0, 0, 0, 0);
    emailLayout->addWidget(_emailText);
    emailLayout->addStretch(1);
    email->setObjectName(QStringLiteral("EmailTeamLink"));
    email->setCursor(Qt::PointingHandCursor);
    // The action moves into the handler, which keeps it for later taps. The coroutine is detached,
    // so the tap does not wait for it to finish; an empty action does nothing.
    email->setOnTap([onEmailTeam = std::move(onEmailTeam)] {
        if (onEmailTeam)
            detach(onEmailTeam(), QStringLiteral("support e-mail"));
    });
    _email = email;
    // The alignment keeps the tap area at its own width, so the empty part of the row beside the
    // text does not start an e-mail.
    column->addWidget(email, 0, Qt::AlignLeading);

    const double p = AppScale::of(c, 20);
    auto* card = new AppCard(content, QMarginsF(), QMarginsF(p, p, p, p), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);
    // Comes last because retranslate() writes to the labels and tap areas made above.
    findScope();
}

// The strings are empty until a scope with a catalogue has been found.
QStringList SupportCard::texts() const
{
    return {_privacyText->text(), _termsText->text(), _message->text(), _emailText->text()};
}

bool SupportCard::event(QEvent* event)
{
    // The tree above the card may be completed after it was built: look again once it is placed.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        findScope();
    return QWidget::event(event);
}

void SupportCard::findScope()
{
    const LocalizationScope* scope = LocalizationScope::nearest(this);
    // Finding the same scope again changes nothing, so repeated shows do not add a second
    // connection. If no scope is in reach, the card keeps the one it had.
    if (!scope || scope == _scope)
        return;
    // Without this a language change in the former scope would still call retranslate(). If that
    // scope was deleted, the QPointer is null and Qt has already dropped the connection.
    if (_scope)
        disconnect(_scope, nullptr, this, nullptr);
    _scope = scope;
    connect(scope, &LocalizationScope::catalogueChanged, this, &SupportCard::retranslate);
    retranslate();
}

void SupportCard::retranslate()
{
    const AppLocalizations* texts = _scope ? _scope->catalogue() : nullptr;
    // With no catalogue the present texts stay; catalogueChanged calls this again once one is
    // loaded.
    if (!texts)
        return;
    _privacyText->setText(texts->privacyPolicy());
    _privacy->setAccessibleName(texts->privacyPolicy());
    _termsText->setText(texts->termsOfUse());
    _terms->setAccessibleName(texts->termsOfUse());
    _message->setText(texts->supportMessage());
    _emailText->setText(texts->emailTeam());
    _email->setAccessibleName(texts->emailTeam());
}

void SupportCard::launchUrl(const QUrl& url) const
{
    // An empty address is not valid, so a link left unset ends here with a warning and the opener
    // is not called.
    if (!opensExternally(url)) {
        // toDisplayString() leaves out a password contained in the address, which keeps it from
        // the log.
        qCWarning(lcApp).noquote() << "Not opening a link that is not a web page:" << url.toDisplayString();
        return;
    }
    _open(url);
}
