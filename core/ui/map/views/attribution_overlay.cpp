#include "core/ui/map/views/attribution_overlay.h"

#include "core/l10n/app_localizations.h"
#include "core/l10n/localization_scope.h"
#include "core/ui/widgets/style/app_scale.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace {

QUrl siteUrl(const QString& site, const QString& pathAndFragment)
{
    if (site.trimmed().isEmpty())
        return {};
    QString base = site.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl url(base + pathAndFragment);
    return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) ? url
                                                                                                              : QUrl();
}

} // namespace

QList<QUrl> AttributionOverlay::destinationsFor(const Sites& sites)
{
    return {siteUrl(sites.makerSite, QString()), siteUrl(sites.mapVendorSite, QStringLiteral("/about/maps/")),
            siteUrl(sites.openStreetMapSite, QStringLiteral("/about/")),
            siteUrl(sites.mapVendorSite, QStringLiteral("/map-feedback/#/-74.5/40/10"))};
}

AttributionOverlay::AttributionOverlay(Sites sites, QWidget* stack, Opener open)
    : QWidget(stack)
    , _sites(std::move(sites))
    , _open(open ? std::move(open) : Opener([](const QUrl& url) { QDesktopServices::openUrl(url); }))
    , _urls(destinationsFor(_sites))
{
    setObjectName(QStringLiteral("AttributionOverlay"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    QFont font = this->font();
    font.setPixelSize(qMax(1, qRound(AppScale::of(stack, 8))));
    font.setWeight(QFont::Normal);
    for (int i = 0; i < 4; ++i) {
        auto* link = new QLabel(this);
        link->setFont(font);
        link->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 102); padding-left: 4px;"));
        link->setAlignment(Qt::AlignBottom);
        link->setCursor(Qt::PointingHandCursor);
        link->installEventFilter(this);
        row->addWidget(link, 0, Qt::AlignBottom);
        _links << link;
    }
    _links[0]->setText(QStringLiteral("©Vorquellan"));
    _links[1]->setText(QStringLiteral("©Mapbox"));
    _links[2]->setText(QStringLiteral("©OpenStreetMap"));
    retranslate();
    if (stack)
        stack->installEventFilter(this);
    place();
}

void AttributionOverlay::retranslate()
{
    const LocalizationScope* localization = LocalizationScope::nearest(this);
    if (localization && localization->catalogue())
        _links[3]->setText(localization->catalogue()->attributionImproveMap());
}

void AttributionOverlay::place()
{
    if (!parentWidget())
        return;
    const int height = qRound(AppScale::of(this, 20));
    setGeometry(0, parentWidget()->height() - height, std::max(0, parentWidget()->width() - 8), height);
}

bool AttributionOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    const int index = _links.indexOf(qobject_cast<QLabel*>(watched));
    if (index >= 0 && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A URL that cannot be opened does nothing.
        if (mouse->button() == Qt::LeftButton && _links[index]->rect().contains(mouse->position().toPoint())
            && _urls[index].isValid())
            _open(_urls[index]);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void AttributionOverlay::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ParentChange)
        retranslate();
    QWidget::changeEvent(event);
}
