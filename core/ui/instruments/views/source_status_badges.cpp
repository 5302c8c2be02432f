/*
 * Reduces a source's link status and live signals to a short list of toned badges, then gives each
 * badge its colour, caption and spoken state and paints it as a dot beside the caption.
 * sourceStatusBadges makes the decisions; the lookup functions after it only translate a kind or
 * tone. StatusBadgeView takes its caption and accessible name once, in the constructor, so a new
 * state or language needs a new view.
 */
#include "core/ui/instruments/views/source_status_badges.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/instruments/view_models/instruments_view_model.h"
#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

// Disconnected leaves the switch for the shared return, so a value outside the enumerators reads
// as idle too.
BadgeTone connectionTone(NmeaLinkStatus status)
{
    switch (status) {
    case NmeaLinkStatus::connected:
        return BadgeTone::live;
    case NmeaLinkStatus::connecting:
        return BadgeTone::waiting;
    case NmeaLinkStatus::error:
        return BadgeTone::error;
    case NmeaLinkStatus::disconnected:
        break;
    }
    return BadgeTone::idle;
}

} // namespace

QList<SourceBadge> sourceStatusBadges(const NmeaSourceConfig& source, NmeaLinkStatus status,
                                      const SourceLiveSignals& live)
{
    QList<SourceBadge> badges{{SourceBadge::Kind::connection, connectionTone(status)}};
    // Signal flags are not consulted without a link: status error with live.position still true
    // gives one badge, toned error.
    if (status != NmeaLinkStatus::connected)
        return badges;
    const bool providesNav = source.providesKind(NmeaDataKind::position) || source.providesKind(NmeaDataKind::heading)
                             || source.providesKind(NmeaDataKind::speed);
    // One live signal is enough: a source providing position and speed with only speed live is
    // toned live, not waiting.
    const BadgeTone gnss = !providesNav                                    ? BadgeTone::idle
                           : (live.position || live.heading || live.speed) ? BadgeTone::live
                                                                           : BadgeTone::waiting;
    // What the source provides is tested first, so live.ais on a source that does not provide ais
    // still gives idle.
    const BadgeTone ais = !source.providesKind(NmeaDataKind::ais) ? BadgeTone::idle
                          : live.ais                              ? BadgeTone::live
                                                                  : BadgeTone::waiting;
    badges.append({SourceBadge::Kind::gnss, gnss});
    badges.append({SourceBadge::Kind::ais, ais});
    return badges;
}

QColor badgeToneColor(BadgeTone tone)
{
    // Starts as the idle grey, which a tone without its own case keeps.
    QRgb rgb = 0xFF666666;
    switch (tone) {
    case BadgeTone::live:
        rgb = 0xFF34C759;
        break;
    case BadgeTone::waiting:
        rgb = 0xFFFF9500;
        break;
    case BadgeTone::error:
        rgb = 0xFFD32F2F;
        break;
    case BadgeTone::idle:
        break;
    }
    QColor color = QColor::fromRgba(rgb);
    // Replaces the opaque alpha of the constants above; 140 of 255 is about 55 percent, so the
    // background shows through the dot.
    color.setAlpha(140);
    return color;
}

QString badgeText(SourceBadge::Kind kind, const AppLocalizations& texts)
{
    switch (kind) {
    case SourceBadge::Kind::gnss:
        return texts.settingsInstrumentsBadgeGnss();
    case SourceBadge::Kind::ais:
        return texts.settingsInstrumentsBadgeAis();
    case SourceBadge::Kind::connection:
        break;
    }
    return texts.settingsInstrumentsBadgeConnection();
}

// The GNSS and AIS branches name only live and waiting, so every other tone reads as off, error
// included; sourceStatusBadges gives error to the connection badge alone.
QString badgeStateLabel(const SourceBadge& badge, const AppLocalizations& texts)
{
    switch (badge.kind) {
    case SourceBadge::Kind::connection:
        switch (badge.tone) {
        case BadgeTone::live:
            return texts.settingsInstrumentsBadgeConnectionLive();
        case BadgeTone::waiting:
            return texts.settingsInstrumentsBadgeConnectionConnecting();
        case BadgeTone::error:
            return texts.settingsInstrumentsBadgeConnectionError();
        case BadgeTone::idle:
            break;
        }
        return texts.settingsInstrumentsBadgeConnectionDown();
    case SourceBadge::Kind::gnss:
        return badge.tone == BadgeTone::live      ? texts.settingsInstrumentsBadgeGnssReceiving()
               : badge.tone == BadgeTone::waiting ? texts.settingsInstrumentsBadgeGnssWaiting()
                                                  : texts.settingsInstrumentsBadgeGnssOff();
    case SourceBadge::Kind::ais:
        break;
    }
    return badge.tone == BadgeTone::live      ? texts.settingsInstrumentsBadgeAisReceiving()
           : badge.tone == BadgeTone::waiting ? texts.settingsInstrumentsBadgeAisWaiting()
                                              : texts.settingsInstrumentsBadgeAisOff();
}

StatusBadgeView::StatusBadgeView(const SourceBadge& badge, const AppLocalizations& texts, QWidget* parent)
    : QWidget(parent), _badge(badge), _text(badgeText(badge.kind, texts))
{
    setObjectName(QStringLiteral("StatusBadge"));
    setAccessibleName(badgeStateLabel(badge, texts));
    // Holds the view at its size hint in a layout, because paintEvent neither wraps nor elides the
    // caption.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize StatusBadgeView::sizeHint() const
{
    const TextStyle style = AppScale::settingsBadgeLabel(this);
    const QFontMetricsF metrics(style.font());
    const double dot = AppScale::of(this, 8);
    const double gap = AppScale::of(this, 5);
    // Rounds up so that no fraction of the caption is lost: dot 8, gap 5 and a caption of 40.3
    // make 53.3, hence 54. The dot and gap must match those in paintEvent.
    return QSize(static_cast<int>(std::ceil(dot + gap + metrics.horizontalAdvance(_text))),
                 static_cast<int>(std::ceil(std::max(dot, metrics.height()))));
}

void StatusBadgeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const TextStyle style = AppScale::settingsBadgeLabel(this);
    const double dot = AppScale::of(this, 8);
    const double gap = AppScale::of(this, 5);
    // Right-to-left layouts mirror the badge. At width 60 with dot 8 and gap 5, the dot moves from
    // x 0 to x 52 and the caption box from 13..60 to 0..47.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double dotLeft = rtl ? width() - dot : 0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(badgeToneColor(_badge.tone));
    painter.drawEllipse(QRectF(dotLeft, (height() - dot) / 2, dot, dot));
    painter.setFont(style.font());
    painter.setPen(style.colorOr(QColor::fromRgba(AppPalette::kGrey)));
    const QRectF textBox = rtl ? QRectF(0, 0, width() - dot - gap, height())
                               : QRectF(dot + gap, 0, width() - dot - gap, height());
    painter.drawText(textBox, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), _text);
}
