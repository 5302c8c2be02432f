/*
 * Shows a position as text beside a distance that a stream keeps up to date. Changes of position,
 * of formatter and of format all meet in refresh(), which rewrites the field only when its text
 * differs. A typed position goes the other way, through submit() to the callback, and reaches the
 * row's own _position only when setPosition() is called.
 */
#include "core/ui/widgets/sheets/metadata_row.h"

#include "core/ui/widgets/controls/editable_coordinate_text.h"
#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/info_text_style.h"
#include "core/ui/widgets/style/styled_text.h"
#include "core/utils/geo/coordinate_formatter.h"
#include "core/utils/geo/coordinate_parsing.h"
#include "core/utils/number_text.h"
#include "core/utils/service_scope.h"
#include "core/utils/text_stream.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace {

int px(double v)
{
    return static_cast<int>(std::lround(v));
}

} // namespace

MetadataRow::MetadataRow(GeoPoint position, TextStream* distanceStream, OnEdit onEdit, QWidget* parent)
    : QWidget(parent), _position(position), _onEdit(std::move(onEdit))
{
    setAttribute(Qt::WA_TranslucentBackground);
    const QWidget* c = parent;
    auto* row = new QHBoxLayout(this);
    const int pad = px(AppScale::of(c, 12));
    row->setContentsMargins(pad, pad, pad, pad);
    row->setSpacing(0);
    EditableCoordinateText::Options options;
    // Without a callback there is nobody to take a typed position, so the field is read-only.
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
    // Comes last because refresh() writes to _coordinates. The field was built with the
    // four-decimal text, which stays if no formatter is found.
    bindFormatter();
}

QString MetadataRow::coordinatesText() const
{
    if (_formatter)
        return _formatter->format(_position);
    // Without a formatter: decimal degrees with four decimals, as the default format.
    return NumberText::fixed(_position.lat, 4) + QStringLiteral(", ") + NumberText::fixed(_position.lon, 4);
}

bool MetadataRow::submit(const QString& typed)
{
    // A text that does not parse answers false and leaves the callback uncalled.
    const std::optional<GeoPoint> point = CoordinateParsing::parsePair(typed);
    if (!point)
        return false;
    if (_onEdit)
        _onEdit(*point);
    return true;
}

void MetadataRow::setPosition(GeoPoint position)
{
    _position = position;
    refresh();
}

void MetadataRow::setDistanceStream(TextStream* stream)
{
    // Disconnecting first stops the old stream from writing over the new one's text. With a null
    // stream, the last distance stays on show.
    disconnect(_streamConnection);
    _stream = stream;
    if (stream)
        _streamConnection = connect(stream, &TextStream::text, _distance, &StyledText::setText);
}

void MetadataRow::bindFormatter()
{
    CoordinateFormatter* formatter = ServiceScope::find<CoordinateFormatter>(this);
    // The same formatter is met again at each show; returning here avoids a second connection to
    // it.
    if (formatter == _formatter)
        return;
    if (_formatter)
        disconnect(_formatter, nullptr, this, nullptr);
    _formatter = formatter;
    if (formatter)
        connect(formatter, &CoordinateFormatter::formatChanged, this, &MetadataRow::refresh);
    refresh();
}

void MetadataRow::refresh()
{
    // Comparing first lets an edit survive a change that does not show: in the fallback format,
    // latitudes 1.00001 and 1.00002 both read 1.0000.
    const QString text = coordinatesText();
    // A new text replaces the editor's, ending any edit in progress.
    if (text != _coordinates->shownText())
        _coordinates->resetTo(text);
}

bool MetadataRow::event(QEvent* event)
{
    // ParentChange reaches the row only when its own parent changes. Show also covers the case
    // where an ancestor was moved into another tree.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        bindFormatter();
    return QWidget::event(event);
}

void MetadataRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = AppScale::of(this, 12);
    painter.setPen(QPen(QColor::fromRgba(AppPalette::kToolkitGrey200), 1));
    painter.setBrush(QColor::fromRgba(AppPalette::kPaper));
    // The pen is centred on the path, so half a pixel of inset keeps the whole border inside: at a
    // width of 100 the path runs from 0.5 to 99.5 and the stroke from 0 to 100.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}
