#include "core/ui/info/views/support_card.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/widgets/controls/app_card.h"
#include "core/ui/widgets/controls/tap_area.h"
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
    TextLink(const QString& label, const TextStyle& style, double padding, std::function<void()> onTap)
    {
        auto* layout = new QHBoxLayout(this);
        const int p = px(padding);
        layout->setContentsMargins(p, p, p, p);
        auto* text = new StyledText(label, style, this);
        text->setAlignment(Qt::AlignCenter);
        layout->addWidget(text);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(label);
        setOnTap(std::move(onTap));
    }
};

class Line final : public QWidget {
public:
    Line(QRgb color, QWidget* parent = nullptr) : QWidget(parent), _color(color) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor::fromRgba(_color)); }

private:
    QRgb _color;
};

// Web pages only: https, or plain http to this machine (a local test or demo server).
bool opensExternally(const QUrl& url)
{
    if (!url.isValid())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    const QHostAddress host(url.host());
    return url.scheme() == QLatin1String("http") && (host.isLoopback() || url.host() == QLatin1String("localhost"));
}

} // namespace

SupportCard::SupportCard(Links links, std::function<QCoro::Task<>()> onEmailTeam, QWidget* parent, UrlOpener open)
    : QWidget(parent)
    , _open(open ? std::move(open) : UrlOpener([](const QUrl& url) { QDesktopServices::openUrl(url); }))
{
    setObjectName(QStringLiteral("SupportCard"));
    const QWidget* c = parent;
    const AppLocalizations* texts = AppLocalizations::of(parent);
    const auto message = [texts](QString (AppLocalizations::*key)() const, const char* fallback) {
        return texts ? (texts->*key)() : QString::fromUtf8(fallback);
    };

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* linkRow = new QHBoxLayout;
    linkRow->setContentsMargins(0, 0, 0, 0);
    linkRow->setSpacing(0);
    const TextStyle linkStyle = AppScale::captionStrong(c);
    _privacy = new TextLink(message(&AppLocalizations::privacyPolicy, "Privacy Policy"), linkStyle, AppScale::of(c, 8),
                            [this, url = links.privacyPolicy] { launchUrl(url); });
    _privacy->setObjectName(QStringLiteral("PrivacyPolicyLink"));
    _terms = new TextLink(message(&AppLocalizations::termsOfUse, "Terms of Use"), linkStyle, AppScale::of(c, 8),
                          [this, url = links.termsOfUse] { launchUrl(url); });
    _terms->setObjectName(QStringLiteral("TermsOfUseLink"));
    auto* separator = new Line(0xFFE0E0E0);
    separator->setFixedSize(1, px(AppScale::of(c, 16)));
    // The free space spread evenly around the links; they share the width when it is short.
    linkRow->addStretch(1);
    linkRow->addWidget(_privacy, 0);
    linkRow->addSpacing(px(AppScale::of(c, 8)));
    linkRow->addWidget(separator, 0, Qt::AlignVCenter);
    linkRow->addSpacing(px(AppScale::of(c, 8)));
    linkRow->addWidget(_terms, 0);
    linkRow->addStretch(1);
    column->addLayout(linkRow);

    column->addSpacing(px(AppScale::of(c, 16)));
    auto* divider = new Line(0xFFF5F5F5);
    divider->setFixedHeight(1);
    column->addWidget(divider);
    column->addSpacing(px(AppScale::of(c, 16)));

    auto* supportMessage =
        new StyledText(message(&AppLocalizations::supportMessage,
                               "Other problems or questions? Reach out, we're always looking for ways to improve."),
                       AppScale::captionStrong(c));
    supportMessage->setObjectName(QStringLiteral("SupportMessage"));
    column->addWidget(supportMessage);
    column->addSpacing(px(AppScale::of(c, 8)));

    auto* emailText = new StyledText(message(&AppLocalizations::emailTeam, "Email the team"), AppScale::link(c));
    auto* email = new TapArea;
    auto* emailLayout = new QHBoxLayout(email);
    emailLayout->setContentsMargins(0, 0, 0, 0);
    emailLayout->addWidget(emailText);
    emailLayout->addStretch(1);
    email->setObjectName(QStringLiteral("EmailTeamLink"));
    email->setAccessibleName(emailText->text());
    email->setCursor(Qt::PointingHandCursor);
    email->setOnTap([onEmailTeam = std::move(onEmailTeam)] {
        if (onEmailTeam)
            detach(onEmailTeam(), QStringLiteral("support e-mail"));
    });
    _email = email;
    column->addWidget(email, 0, Qt::AlignLeading);

    const double p = AppScale::of(c, 20);
    auto* card = new AppCard(content, QMarginsF(), QMarginsF(p, p, p, p), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);
}

void SupportCard::launchUrl(const QUrl& url) const
{
    if (!opensExternally(url)) {
        qCWarning(lcApp).noquote() << "Not opening a link that is not a web page:" << url.toDisplayString();
        return;
    }
    _open(url);
}
