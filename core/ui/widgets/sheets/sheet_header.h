#pragma once

#include "core/utils/geo/geo_point.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class MetadataRow;
class TextStream;

// The header of a details sheet: the handle bar, the title, the coordinates row with the live
// distance and direction from the user's own position, an optional action bar and a divider.
// The distance comes from the DistanceStreamProvider of the view tree (the point details view
// model), asked again whenever the header's position changes.
class SheetHeader : public QWidget {
    Q_OBJECT
public:
    using OnCoordinatesEdited = std::function<void(GeoPoint position)>;

    // The coordinates text comes from the view tree's CoordinateFormatter (see MetadataRow).
    SheetHeader(GeoPoint position, QWidget* title, QWidget* controlBar = nullptr,
                OnCoordinatesEdited onCoordinatesEdited = {}, QWidget* parent = nullptr);
    ~SheetHeader() override;

    // The owner's rebuild with a new position: a new distance stream replaces the old one.
    void setPosition(GeoPoint position);
    MetadataRow* metadataRow() const { return _metadata; }
    TextStream* distanceStream() const { return _stream.get(); }

protected:
    bool event(QEvent* event) override;

private:
    void createDistanceStream();

    GeoPoint _position;
    MetadataRow* _metadata;
    std::unique_ptr<TextStream> _stream;
    bool _streamAsked = false;
};
