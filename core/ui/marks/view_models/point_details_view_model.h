#pragma once

#include "core/utils/geo/distance_stream_provider.h"
#include "core/utils/geo/geo_point.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class SettingsViewModel;
enum class DistanceUnit;

// The live distance and direction from the user's own position to a point, as the point
// sheet's header shows them ("12.3 nm NE" in English). It holds no state of its own and never
// notifies; each header asks for a stream of its own.
//
// A stream starts when it is made (its first work runs from the event loop, so the listener
// that connects right after the call hears everything): it asks once for the current own
// position, then follows the own positions as they arrive; each known position, and each change
// of the user's settings after one, emits a new text. Before the first position it emits
// nothing, so the line stays empty. Deleting the stream stops all of it.
class PointDetailsViewModel final : public QObject, public DistanceStreamProvider {
    Q_OBJECT
public:
    using PositionListener = std::function<void(GeoPoint own)>;

    // None of it is owned; what the functions reach must outlive the view model.
    struct Sources {
        SettingsViewModel& settings;
        // Starts delivering own positions to the listener until `context` is destroyed.
        std::function<void(QObject* context, PositionListener listener)> positionStream;
        // The own position now, once; none when it is not known (a failure answers none too).
        std::function<QCoro::Task<std::optional<GeoPoint>>()> currentPosition;
    };

    // The pieces of one distance line.
    struct DistanceParts {
        QString distance;     // "5.4", "123"
        QString unit;         // "km", "nm" or "mi"
        QString directionKey; // "n" … "nw"; empty when the direction cannot be told
        bool operator==(const DistanceParts&) const = default;
    };

    explicit PointDetailsViewModel(Sources sources, QObject* parent = nullptr);
    ~PointDetailsViewModel() override;

    std::unique_ptr<TextStream> getDistanceStreamForCoordinates(DistanceTextFormatter formatter,
                                                                GeoPoint point) override;

    // Distance (haversine, radius 6,378,137 m) in the unit with one decimal below 100 and none
    // from 100, and the compass key of the initial bearing from `own` to `point`.
    static DistanceParts distanceParts(GeoPoint own, GeoPoint point, DistanceUnit unit);
    // The compass key of a bearing in degrees: the nearest of the eight points, "n" from 337.5
    // up to 22.5 (exclusive); any angle is taken modulo 360. Empty for a bearing that is not a
    // number.
    static QString compassDirection(double bearingDeg);

private:
    Sources _sources;
};
