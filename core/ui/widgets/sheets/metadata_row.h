#pragma once

#include "core/utils/geo/geo_point.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class CoordinateFormatter;
class EditableCoordinateText;
class StyledText;
class TextStream;

// The coordinates row of a sheet header: on paper with a light border, the coordinates in
// the user's format (typed over to move the point when `onEdit` is given) and, at the other
// end, the live distance text ("-" until the first arrives). The text comes from the
// CoordinateFormatter found in the view tree (decimal degrees with four decimals without one),
// and follows its changes, so a new coordinate format shows at once.
class MetadataRow : public QWidget {
    Q_OBJECT
public:
    using OnEdit = std::function<void(GeoPoint position)>;

    MetadataRow(GeoPoint position, TextStream* distanceStream, OnEdit onEdit, QWidget* parent = nullptr);

    void setPosition(GeoPoint position);
    void setDistanceStream(TextStream* stream);
    EditableCoordinateText* coordinates() const { return _coordinates; }
    StyledText* distance() const { return _distance; }
    // The coordinates text in the current format.
    QString coordinatesText() const;
    // What the coordinates field does with a typed text: true when it was a position in range
    // (and onEdit was called with it).
    bool submit(const QString& typed);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void bindFormatter();
    void refresh();

    GeoPoint _position;
    OnEdit _onEdit;
    QPointer<CoordinateFormatter> _formatter;
    QPointer<TextStream> _stream;
    QMetaObject::Connection _streamConnection;
    EditableCoordinateText* _coordinates;
    StyledText* _distance;
};
