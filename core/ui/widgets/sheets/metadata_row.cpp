#include "core/ui/widgets/sheets/metadata_row.h"

#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/controls/editable_coordinate_text.h"
#include "core/ui/widgets/style/info_text_style.h"
#include "core/ui/widgets/style/styled_text.h"
#include "core/utils/geo/coordinate_parsing.h"
#include "core/utils/number_text.h"
#include "core/utils/service_scope.h"
#include "core/utils/text_stream.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace {

int px(double v) { return static_cast<int>(std::lround(v)); }

} // namespace

MetadataRow::MetadataRow(double latitude, double longitude, TextStream* distanceStream, OnEdit onEdit, QWidget* parent)
    : QWidget(parent), _latitude(latitude), _longitude(longitude), _onEdit(std::move(onEdit))
{
    setAttribute(Qt::WA_TranslucentBackground);
    const QWidget* c = parent;
    auto* row = new QHBoxLayout(this);
    const int pad = px(AppScale::of(c, 12));
    row->setContentsMargins(pad, pad, pad, pad);
    row->setSpacing(0);
    EditableCoordinateText::Options options;
    options.editable = static_cast<bool>(_onEdit);
    options.textAlign = Qt::AlignLeft;
    options.fontWeight = 600;
    options.mouseCursor = Qt::IBeamCursor;
    options.useInfoStyle = false;
    options.onSubmit = [this](const QString& typed) { return submit(typed); };
    _coordinates = new EditableCoordinateText(coordinatesText(), options, this);
    row->addWidget(_coordinates, 1);
    row->addSpacing(px(AppScale::of(c, 12)));
    _distance = new StyledText(QStringLiteral("-"),
                               InfoTextStyle::mono(QColor::fromRgba(AppPalette::kInk), AppScale::of(c, 13), 700), this);
    _distance->setWrap(false);
    row->addWidget(_distance);
    setDistanceStream(distanceStream);
    bindSettings();
}

QString MetadataRow::coordinatesText() const
{
    if (_settings)
        return _settings->formatCoordinates(_latitude, _longitude);
    // Without a settings model: decimal degrees with four decimals, as the default format.
    return NumberText::fixed(_latitude, 4) + QStringLiteral(", ") + NumberText::fixed(_longitude, 4);
}

bool MetadataRow::submit(const QString& typed)
{
    const std::optional<GeoPoint> point = CoordinateParsing::parsePair(typed);
    if (!point)
        return false;
    if (_onEdit)
        _onEdit(point->lat, point->lon);
    return true;
}

void MetadataRow::setPosition(double latitude, double longitude)
{
    _latitude = latitude;
    _longitude = longitude;
    refresh();
}

void MetadataRow::setDistanceStream(TextStream* stream)
{
    disconnect(_streamConnection);
    _stream = stream;
    if (stream)
        _streamConnection = connect(stream, &TextStream::text, _distance, &StyledText::setText);
}

void MetadataRow::bindSettings()
{
    SettingsViewModel* settings = ServiceScope::find<SettingsViewModel>(this);
    if (settings == _settings)
        return;
    if (_settings)
        disconnect(_settings, nullptr, this, nullptr);
    _settings = settings;
    if (settings)
        connect(settings, &SettingsViewModel::changed, this, &MetadataRow::refresh);
    refresh();
}

void MetadataRow::refresh()
{
    const QString text = coordinatesText();
    // A new text replaces the editor's, ending any edit in progress.
    if (text != _coordinates->shownText())
        _coordinates->resetTo(text);
}

bool MetadataRow::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        bindSettings();
    return QWidget::event(event);
}

void MetadataRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = AppScale::of(this, 12);
    painter.setPen(QPen(QColor::fromRgba(AppPalette::kToolkitGrey200), 1));
    painter.setBrush(QColor::fromRgba(AppPalette::kPaper));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}
