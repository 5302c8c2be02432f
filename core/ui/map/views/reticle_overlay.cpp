#include "core/ui/map/views/reticle_overlay.h"

#include "core/l10n/app_localizations.h"
#include "core/l10n/localization_scope.h"
#include "core/ui/map/view_models/map_view_model.h"
#include "core/ui/map/view_models/reticle_formatters.h"
#include "core/ui/map/view_models/reticle_view_model.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/ui/widgets/controls/editable_coordinate_text.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/rounded_path.h"
#include "core/ui/widgets/style/styled_text.h"
#include "core/utils/async/detach.h"
#include "core/utils/geo/coordinate_parsing.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// One tab: half-transparent white, square on the left, rounded on the right.
class InfoTab final : public QWidget {
public:
    explicit InfoTab(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double r = AppScale::of(this, 5);
        painter.fillPath(CornerRadii::right(r).path(rect()), QColor(255, 255, 255, 128));
    }
};

TextStyle labelStyle(const QWidget* context)
{
    TextStyle style;
    style.size = AppScale::of(context, 11);
    style.weight = 600;
    style.letterSpacing = 0.4;
    style.color = QColor(0xFF1A1A1A);
    return style;
}

TextStyle valueStyle(const QWidget* context, bool empty)
{
    TextStyle style;
    style.size = AppScale::of(context, 14);
    style.weight = 500;
    style.color = empty ? QColor(0xFFBDBDBD) : QColor(Qt::black);
    return style;
}

} // namespace

ReticleOverlay::ReticleOverlay(ReticleViewModel& reticle, SettingsViewModel& settings, MapViewModel& map,
                               QWidget* stack)
    : QWidget(stack), _reticle(reticle), _settings(settings), _map(map), _column(new QWidget(stack))
{
    setObjectName(QStringLiteral("ReticleOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _column->setObjectName(QStringLiteral("ReticleColumn"));
    auto* layout = new QVBoxLayout(_column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(qRound(AppScale::of(stack, 2)));
    layout->setSizeConstraint(QLayout::SetFixedSize);
    _column->setGraphicsEffect(new QGraphicsOpacityEffect(_column));

    for (int i = 0; i < 4; ++i) {
        auto* tab = new InfoTab(_column);
        tab->setFixedHeight(qRound(AppScale::of(stack, 40)));
        auto* row = new QHBoxLayout(tab);
        const int pad = qRound(AppScale::of(stack, 12));
        row->setContentsMargins(pad, 0, pad, 0);
        row->setSpacing(qRound(AppScale::of(stack, 8)));
        auto* label = new StyledText(QString(), labelStyle(stack), tab);
        label->setWrap(false);
        row->addWidget(label);
        row->addStretch(1);
        if (i < 2) {
            const bool isLatitude = i == 0;
            EditableCoordinateText::Options options;
            options.editable = false;
            options.textAlign = Qt::AlignRight;
            options.fontSize = AppScale::of(stack, 14);
            options.color = QColor(Qt::black);
            options.fontWeight = 500;
            options.mouseCursor = Qt::ArrowCursor;
            options.useInfoStyle = true;
            options.onSubmit = [this, isLatitude](const QString& text) {
                return submitCoordinate(_map, _reticle.state(), text, isLatitude);
            };
            options.onFocusChanged = [this](bool focused) { _reticle.setEditingCoordinate(focused); };
            auto* field = new EditableCoordinateText(QStringLiteral("-"), options, tab);
            row->addWidget(field);
            (isLatitude ? _latField : _lonField) = field;
            _values << nullptr;
        } else {
            auto* value = new StyledText(QStringLiteral("-"), valueStyle(stack, true), tab);
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            row->addWidget(value);
            _values << value;
        }
        layout->addWidget(tab);
        _tabs << tab;
        _labels << label;
    }

    connect(&_reticle, &ReticleViewModel::changed, this, &ReticleOverlay::rebuild);
    connect(&_settings, &SettingsViewModel::changed, this, &ReticleOverlay::rebuild);
    connect(&_reticle.cursorOffset(), &ObservableNotifier::changed, this, qOverload<>(&QWidget::update));
    connect(&_map.particleCameraState(), &ParticleCameraState::changed, this, &ReticleOverlay::rebuild);
    if (stack)
        stack->installEventFilter(this);
    rebuild();
}

ReticleOverlay::~ReticleOverlay()
{
    delete _column;
}

double ReticleOverlay::opacityForZoom(double zoom)
{
    if (!(zoom > 3))
        return 0;
    if (zoom >= 4.5)
        return 1;
    return (zoom - 3) / 1.5;
}

bool ReticleOverlay::submitCoordinate(MapViewModel& map, const ReticleState& state, const QString& text,
                                      bool isLatitude)
{
    if (!state.lat || !state.lon)
        return false;
    const std::optional<double> value = CoordinateParsing::parseSingle(text, isLatitude);
    if (!value)
        return false;
    const GeoPoint target = isLatitude ? GeoPoint{*value, *state.lon} : GeoPoint{*state.lat, *value};
    detach(map.panToLngLat(target), QStringLiteral("coordinate entry"));
    return true;
}

QStringList ReticleOverlay::tabTexts() const
{
    QStringList texts;
    for (int i = 0; i < _tabs.size(); ++i) {
        if (_tabs[i]->isHidden())
            continue;
        const QString value = i == 0 ? _latField->shownText() : i == 1 ? _lonField->shownText() : _values[i]->text();
        texts << _labels[i]->text() + QLatin1Char('=') + value;
    }
    return texts;
}

void ReticleOverlay::rebuild()
{
    const ReticleState& state = _reticle.state();
    const LocalizationScope* localization = LocalizationScope::nearest(this);
    const AppLocalizations* texts = localization ? localization->catalogue() : nullptr;
    const QString localeName = localization ? localization->locale().toString() : QStringLiteral("en");

    const bool known = state.lat && state.lon;
    const QString lat = state.lat ? _settings.formatCoordinate(true, *state.lat) : QStringLiteral("-");
    const QString lon = state.lon ? _settings.formatCoordinate(false, *state.lon) : QStringLiteral("-");
    _labels[0]->setText(texts ? texts->reticleLat() : QStringLiteral("LAT"));
    _labels[1]->setText(texts ? texts->reticleLon() : QStringLiteral("LON"));
    _labels[2]->setText(texts ? texts->settingsDepth() : QStringLiteral("Depth"));
    _latField->setEditable(known);
    _lonField->setEditable(known);
    _latField->setShownText(lat);
    _lonField->setShownText(lon);
    for (EditableCoordinateText* field : {_latField, _lonField})
        field->setFixedWidth(field->fontMetrics().horizontalAdvance(field->shownText())
                             + qRound(AppScale::of(this, 6)));

    const std::optional<QString> depth = ReticleFormatters::depth(state, _settings, localeName);
    const bool noDepth = !depth || depth->isEmpty();
    _values[2]->setStyle(valueStyle(this, noDepth));
    _values[2]->setText(noDepth ? QStringLiteral("-") : *depth);

    const std::optional<QString> label = texts ? ReticleFormatters::dataLabel(*texts, state) : std::nullopt;
    _tabs[3]->setVisible(label.has_value());
    if (label) {
        const std::optional<QString> value = ReticleFormatters::dataValue(state, _settings);
        const bool empty = !value || value->isEmpty();
        _labels[3]->setText(*label);
        _values[3]->setStyle(valueStyle(this, empty));
        _values[3]->setText(empty ? QStringLiteral("-") : *value);
    }

    // Every tab as wide as the widest, at least of(148).
    int width = qRound(AppScale::of(this, 148));
    for (QWidget* tab : std::as_const(_tabs))
        width = std::max(width, tab->sizeHint().width());
    for (QWidget* tab : std::as_const(_tabs))
        tab->setFixedWidth(width);

    _opacity = opacityForZoom(_map.particleCameraState().zoom());
    auto* effect = static_cast<QGraphicsOpacityEffect*>(_column->graphicsEffect());
    effect->setOpacity(_opacity);
    // Only while fading: the effect's off-screen rendering would clip the line edits.
    effect->setEnabled(_opacity < 1);
    _column->setVisible(_opacity > 0 && _reticle.isReadoutShown());
    setVisible(_reticle.isReadoutShown());
    placeColumn();
}

void ReticleOverlay::placeColumn()
{
    if (!parentWidget())
        return;
    setGeometry(parentWidget()->rect());
    const double top = AppScale::of(this, 10) + 2 * (AppScale::of(this, 40) + AppScale::of(this, 2));
    _column->move(0, qRound(top));
    _column->adjustSize();
    _column->raise();
}

bool ReticleOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        placeColumn();
    return QWidget::eventFilter(watched, event);
}

void ReticleOverlay::paintEvent(QPaintEvent*)
{
    const std::optional<QPointF>& cursor = _reticle.cursorOffset().value();
    if (!cursor)
        return;
    QPainter painter(this);
    const double dx = cursor->x();
    const double dy = cursor->y();
    const double w = width();
    const double h = height();
    const QColor edge(255, 255, 255, 0xF2);
    const QColor clear(255, 255, 255, 0);
    // Each segment fades from the window edge to nothing next to the pointer.
    const auto segment = [&](QPointF from, QPointF to, bool vertical) {
        const double length = vertical ? to.y() - from.y() : to.x() - from.x();
        if (std::abs(length) <= 0)
            return;
        QLinearGradient gradient(from, to);
        gradient.setColorAt(0, edge);
        gradient.setColorAt(1, clear);
        const QRectF box = vertical ? QRectF(from.x(), std::min(from.y(), to.y()), 1, std::abs(length))
                                    : QRectF(std::min(from.x(), to.x()), from.y(), std::abs(length), 1);
        painter.fillRect(box, gradient);
    };
    const double x = dx - 0.5;
    const double y = dy - 0.5;
    segment({x, 0}, {x, std::max(0.0, dy - kCrosshairGap)}, true);
    segment({x, h}, {x, std::min(h, dy + kCrosshairGap)}, true);
    segment({0, y}, {std::max(0.0, dx - kCrosshairGap), y}, false);
    segment({w, y}, {std::min(w, dx + kCrosshairGap), y}, false);
}
