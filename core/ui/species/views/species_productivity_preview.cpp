/*
 * Shows a species' habitat preview and lets at most one preview hold a live map. Showing, a new
 * position and changes of the map view model all lead to refresh(), which asks page() what can be
 * drawn and then sets the spinner, the badge and the map. Two pointers shared by all previews
 * settle who owns the map: showEvent() writes the newest one, and refresh() hands the map from the
 * active one to it. The position comes from the last known fix first and then from an awaited one.
 * Painting fills in whatever the child widgets leave open.
 */
#include "core/ui/species/views/species_productivity_preview.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/map/view_models/map_view_model.h"
#include "core/ui/marks/view_models/map_style_helper.h"
#include "core/ui/species/views/species_preview_map.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/rounded_path.h"
#include "core/ui/widgets/style/text_style.h"
#include "core/utils/async/detach.h"
#include "core/utils/service_scope.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

namespace {

constexpr QRgb kBackground = 0xFF00021D;
constexpr double kRadius = 12;

// The light progress ring of the placeholder.
class Spinner final : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent), _turn(new QVariantAnimation(this))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        _turn->setStartValue(0.0);
        _turn->setEndValue(360.0);
        _turn->setDuration(1000);
        // Loops without end. The end value of 360 degrees looks the same as 0, so the ring turns
        // on without a jump.
        _turn->setLoopCount(-1);
        connect(_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            _angle = v.toDouble();
            update();
        });
        _turn->start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(255, 255, 255, 200), 2, Qt::SolidLine, Qt::RoundCap));
        // The pen is 2 wide and centred on the arc, so an inset of 1 keeps the whole stroke inside
        // the widget.
        const QRectF ring = QRectF(rect()).adjusted(1, 1, -1, -1);
        // Angles are in sixteenths of a degree and count anticlockwise; the minus sign makes the
        // ring turn clockwise. The arc spans 270 degrees, leaving a quarter open so that the
        // turning can be seen.
        painter.drawArc(ring, int(-_angle * 16), 270 * 16);
    }

private:
    QVariantAnimation* _turn;
    double _angle = 0;
};

// "OPEN <SPECIES> MAP" with the expand icon on a dark pill; takes no pointer input.
class Badge final : public QWidget {
public:
    Badge(const QString& text, QWidget* parent) : QWidget(parent), _text(text)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("SpeciesMapBadge"));
        setAccessibleName(text);
        _font = font();
        _font.setPixelSize(std::max(1, int(std::lround(AppScale::of(parent, 10)))));
        _font.setWeight(QFont::Black);
        // Tracked, unless the text's letters join (Arabic).
        if (!TextStyle::hasJoiningLetters(_text))
            _font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
        const QFontMetricsF metrics(_font);
        const double icon = AppScale::of(parent, 11);
        const double gap = AppScale::of(parent, 5);
        // Padding on both sides, icon, gap and text: at a scale of 1 that is 16 + 11 + 5 = 32
        // pixels plus the text's width, rounded up so that the text isn't cut.
        const double w = AppScale::of(parent, 8) * 2 + icon + gap + metrics.horizontalAdvance(_text);
        const double h = AppScale::of(parent, 5) * 2 + std::max(icon, metrics.height());
        resize(int(std::ceil(w)), int(std::ceil(h)));
    }
    const QString& text() const { return _text; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double r = AppScale::of(this, 10);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 140));
        painter.drawRoundedRect(QRectF(rect()), r, r);
        // These measures repeat the ones the constructor sized the badge with; change both
        // together, or the text no longer fits its box.
        const double padX = AppScale::of(this, 8);
        const double icon = AppScale::of(this, 11);
        const double gap = AppScale::of(this, 5);
        // Two arrows pointing apart diagonally.
        // The icon at the reader's start: at the right in a right-to-left layout.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRectF box(rtl ? width() - padX - icon : padX, (height() - icon) / 2, icon, icon);
        painter.setPen(QPen(Qt::white, std::max(1.0, icon / 8), Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter.setBrush(Qt::NoBrush);
        const double a = icon * 0.4;
        painter.drawLine(box.bottomLeft(), box.topRight());
        painter.drawPolyline(
            QPolygonF{box.topRight() + QPointF(-a, 0), box.topRight(), box.topRight() + QPointF(0, a)});
        painter.drawPolyline(
            QPolygonF{box.bottomLeft() + QPointF(0, -a), box.bottomLeft(), box.bottomLeft() + QPointF(a, 0)});
        painter.setFont(_font);
        painter.setPen(Qt::white);
        const QRectF textBox = rtl ? QRectF(padX, 0, width() - 2 * padX - icon - gap, height())
                                   : QRectF(padX + icon + gap, 0, width(), height());
        painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeading, _text);
    }

private:
    QString _text;
    QFont _font;
};

// The preview that holds the one live map.
QPointer<SpeciesProductivityPreview>& activePreview()
{
    // A QPointer becomes null when the preview is destroyed, so a preview that is deleted while
    // holding the map leaves no dangling entry here.
    static QPointer<SpeciesProductivityPreview> active;
    return active;
}

// The preview the user opened last: the only one that may take the live map.
QPointer<SpeciesProductivityPreview>& newestPreview()
{
    static QPointer<SpeciesProductivityPreview> newest;
    return newest;
}

} // namespace

SpeciesProductivityPreview::SpeciesProductivityPreview(const FishGuideEntry& species, ShowOnMap onShowOnMap,
                                                       DeploymentConfig config, QWidget* parent)
    : QWidget(parent)
    , _fishId(species.id)
    , _fishIdName(species.fishId)
    , _speciesName(species.name)
    , _onShowOnMap(std::move(onShowOnMap))
    , _config(std::move(config))
{
    setObjectName(QStringLiteral("SpeciesProductivityPreview"));
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Asks the layout to use heightForWidth(), which keeps the card's proportions as the column
    // changes width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    _mapModel = ServiceScope::find<MapViewModel>(parent);
    // The map view model may be missing; page() then stays empty and the card remains a
    // placeholder that can still be clicked.
    if (_mapModel)
        connect(_mapModel, &MapViewModel::changed, this, &SpeciesProductivityPreview::refresh);
    _spinner = new Spinner(this);
    // Not yet visible at this point, so this call sets up the placeholder.
    refresh();
}

SpeciesProductivityPreview::~SpeciesProductivityPreview() = default;

int SpeciesProductivityPreview::heightForWidth(int width) const
{
    // With the aspect ratio of 2.4 a width of 480 gives a height of 200.
    return int(std::lround(width / kAspectRatio));
}

QSize SpeciesProductivityPreview::sizeHint() const
{
    return {480, heightForWidth(480)};
}

QString SpeciesProductivityPreview::productivityUrl(const DeploymentConfig& config, const QString& proxyBase,
                                                    const QString& fishId, const QDateTime& date)
{
    // Digits only, whatever the language.
    const QString day = date.date().toString(QStringLiteral("yyyyMMdd"));
    // Joins base, day and path as base/day/path. The __Z__, __X__ and __Y__ marks are left in the
    // template as they stand.
    const auto source = [&day](const QString& base, const char* path) {
        return base + QLatin1Char('/') + day + QLatin1String(path);
    };
    ProductivityRasterSources sources{
        .sstTemplate = source(config.value(DeploymentKey::kSstTileBaseUrl), "/data_smoothed/__Z__/__X__/__Y__.png"),
        .chlTemplate = source(config.value(DeploymentKey::kChlTileBaseUrl), "/data_smoothed/__Z__/__X__/__Y__.png"),
        .aggTemplate = source(config.value(DeploymentKey::kAggregationTileBaseUrl), "/data/__Z__/__X__/__Y__.png"),
        .fishId = fishId,
        .proxyBaseUrl = proxyBase,
    };
    return MapStyleHelper::buildProductivityRasterUrl(sources, config);
}

std::optional<SpeciesPreviewPage> SpeciesProductivityPreview::page() const
{
    // All three are needed: a position to centre on, the map view model for the date, and the
    // proxy address that both tile urls are built on.
    if (!_position || !_mapModel || _mapModel->proxyBaseUrl().isEmpty())
        return std::nullopt;
    const QString proxyBase = _mapModel->proxyBaseUrl();
    return SpeciesPreviewPage{
        .latitude = _position->lat,
        .longitude = _position->lon,
        .zoom = 1,
        .bathymetryUrl = MapStyleHelper::bathymetryProxyTileUrl(proxyBase, _config),
        .productivityUrl = productivityUrl(_config, proxyBase, _fishIdName, _mapModel->selectedDate()),
    };
}

void SpeciesProductivityPreview::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Opened by the user: this one takes the live map. Several shown together (the guide coming
    // back) settle after the last show, so the map is made once, for the newest.
    newestPreview() = this;
    // The position is asked for once in the preview's life; showing it again uses the one already
    // found.
    if (!_askedPosition) {
        _askedPosition = true;
        // After the first frame.
        QTimer::singleShot(0, this, &SpeciesProductivityPreview::loadPosition);
    }
    // Runs after the events now in progress, when newestPreview() has its final value; a direct
    // call would make and drop a map for each preview shown in the same go.
    QTimer::singleShot(0, this, &SpeciesProductivityPreview::refresh);
}

void SpeciesProductivityPreview::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A hidden preview gives up its map and its still picture. Shown again, it becomes the newest
    // and makes a new map.
    dropMap(false);
}

void SpeciesProductivityPreview::loadPosition()
{
    auto* feed = ServiceScope::find<OwnLocationFeed>(this);
    if (!feed)
        return;
    // Numbers the request, so that an answer is used only if no later request has been started.
    const int request = ++_requests;
    // A known fix fills the card at once, while the current position may take a while.
    if (const std::optional<OwnPositionFix> last = feed->lastPosition())
        setPosition(last->position);
    QPointer<SpeciesProductivityPreview> self(this);
    QPointer<OwnLocationFeed> source(feed);
    detach(
        [](QPointer<SpeciesProductivityPreview> self, QPointer<OwnLocationFeed> source, int request) -> QCoro::Task<> {
            const std::optional<OwnPositionFix> fix = co_await source->currentPosition();
            // The preview may have been deleted during the wait, so the pointer is tested before
            // its request number is read. With no fix the last known position stays.
            if (self && request == self->_requests && fix)
                self->setPosition(fix->position);
        }(self, source, request),
        QStringLiteral("species preview position"));
}

void SpeciesProductivityPreview::setPosition(GeoPoint position)
{
    _position = position;
    refresh();
}

// With keepStill and a map, the map is pictured before it is deleted; with keepStill and no map,
// an earlier picture is kept; without keepStill, the picture is cleared.
void SpeciesProductivityPreview::dropMap(bool keepStill)
{
    if (_map && keepStill)
        _still = _map->grab();
    else if (!keepStill)
        _still = QPixmap();
    delete _map;
    _map = nullptr;
    update();
}

// Brings the children in line with the present state and can be called at any time. A hidden
// preview is treated like one without a page.
void SpeciesProductivityPreview::refresh()
{
    const std::optional<SpeciesPreviewPage> shown = isVisible() ? page() : std::nullopt;
    if (!shown) {
        // The placeholder: the spinner until a position and the proxy are known.
        dropMap(false);
        // The badge's absence is also what showsPlaceholder() reports, so it is deleted here and
        // not merely hidden.
        delete _badge;
        _badge = nullptr;
        _spinner->show();
        return;
    }
    _spinner->hide();
    if (!_badge) {
        const AppLocalizations* texts = AppLocalizations::of(this);
        const QString text = texts ? texts->openSpeciesMap(_speciesName.toUpper())
                                   : QStringLiteral("OPEN %1 MAP").arg(_speciesName.toUpper());
        _badge = new Badge(text, this);
        _badge->show();
    }
    // A preview that isn't the newest gets no map here, so a change in the map view model, which
    // reaches all previews, doesn't make the map wander between them.
    if (!_map && newestPreview() == this) {
        // One live map at a time, taken by the preview the user opened last; the one that held
        // it keeps a still picture of it.
        if (activePreview() && activePreview() != this)
            activePreview()->dropMap(true);
        activePreview() = this;
        _still = QPixmap();
        _map = SpeciesPreviewMap::create(_config, this);
        _map->setObjectName(QStringLiteral("SpeciesPreviewMap"));
        _map->show();
    }
    // Without a map the new page is not drawn, and an earlier still picture stays as it was.
    if (_map)
        _map->showPage(*shown);
    // The map and the badge may just have been made and have no place yet. The handler doesn't
    // read its event, so a null pointer will do.
    resizeEvent(nullptr);
}

void SpeciesProductivityPreview::resizeEvent(QResizeEvent*)
{
    const double side = AppScale::of(this, 22);
    _spinner->setGeometry(QRectF((width() - side) / 2, (height() - side) / 2, side, side).toRect());
    if (_map) {
        _map->setGeometry(rect());
        // Clipped to the card's rounded corners.
        _map->setMask(QRegion(CornerRadii::all(kRadius).path(rect()).toFillPolygon().toPolygon()));
    }
    if (_badge) {
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The badge sits 12 pixels from the bottom and from the reader's far edge: in a card 480
        // wide a badge of 150 starts at x = 318, or at 12 in a right-to-left layout.
        const int x = rtl ? 12 : width() - 12 - _badge->width();
        _badge->move(x, height() - 12 - _badge->height());
        // The map may have been created after the badge and would then cover it.
        _badge->raise();
    }
}

void SpeciesProductivityPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath card = CornerRadii::all(kRadius).path(rect());
    painter.fillPath(card, QColor::fromRgba(kBackground));
    // The still picture stands in for a map handed on to another preview; it is neither drawn
    // under a live map nor behind the spinner.
    if (!_map && !_still.isNull() && !_spinner->isVisible()) {
        painter.setClipPath(card);
        painter.drawPixmap(rect(), _still);
    }
}

void SpeciesProductivityPreview::mouseReleaseEvent(QMouseEvent* event)
{
    // Letting go outside the card cancels the click.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    event->accept();
    if (_onShowOnMap)
        _onShowOnMap(SpeciesMapTransition{.species = _fishId, .location = _position});
}
