/*
 * Turns the user's own position and a fixed point into a line of distance and direction text. Each
 * request creates a separate stream object, which stores the latest own position and formats it
 * again whenever a position arrives or the settings change. The calculation sits in static
 * functions without state, so a stream needs only its copy of the sources and not the view model
 * that made it.
 */
#include "core/ui/marks/view_models/point_details_view_model.h"

#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/utils/async/await_started.h"
#include "core/utils/async/detach.h"
#include "core/utils/number_text.h"
#include "core/utils/text_stream.h"

#include <QPointer>
#include <QTimer>

#include <array>
#include <cmath>

namespace {

// One header's stream: the last own position and the point it measures to.
class DistanceTextStream final : public TextStream {
public:
    DistanceTextStream(PointDetailsViewModel::Sources sources, DistanceTextFormatter formatter, GeoPoint point)
        : _sources(std::move(sources)), _formatter(std::move(formatter)), _point(point)
    {
        // A change of unit is shown at once, without waiting for the next position.
        connect(&_sources.settings, &SettingsViewModel::changed, this, &DistanceTextStream::emitLast);
        // From the event loop: the listener connects after the stream is handed over.
        QTimer::singleShot(0, this, [this] { detach(start(QPointer<DistanceTextStream>(this)), kWhat); });
    }

private:
    static inline const QString kWhat = QStringLiteral("point distance stream");

    // Static with a guard: the stream may be deleted while it waits.
    static QCoro::Task<> start(QPointer<DistanceTextStream> self)
    {
        std::optional<GeoPoint> now;
        if (self->_sources.currentPosition) {
            QCoro::Task<std::optional<GeoPoint>> asking = self->_sources.currentPosition();
            now = co_await Async::awaitStarted(asking);
        }
        if (!self)
            co_return;
        // Emitted before the position stream is attached, so the one-time answer cannot overwrite
        // a newer position.
        if (now)
            self->take(*now);
        if (self->_sources.positionStream) {
            DistanceTextStream* raw = self.data();
            // The listener holds a guarded pointer, so a position delivered after the stream's
            // deletion is ignored.
            self->_sources.positionStream(raw, [guard = QPointer<DistanceTextStream>(raw)](GeoPoint own) {
                if (guard)
                    guard->take(own);
            });
        }
    }

    void take(GeoPoint own)
    {
        _last = own;
        emitLast();
    }

    void emitLast()
    {
        if (!_last)
            return;
        const auto parts = PointDetailsViewModel::distanceParts(*_last, _point, _sources.settings.distanceUnit());
        emit text(_formatter(parts.distance, parts.unit, parts.directionKey));
    }

    PointDetailsViewModel::Sources _sources;
    DistanceTextFormatter _formatter;
    GeoPoint _point;
    // Empty until the first position; emitLast() then returns without emitting.
    std::optional<GeoPoint> _last;
};

} // namespace

PointDetailsViewModel::PointDetailsViewModel(Sources sources, QObject* parent)
    : QObject(parent), _sources(std::move(sources))
{
}

PointDetailsViewModel::~PointDetailsViewModel() = default;

std::unique_ptr<TextStream> PointDetailsViewModel::getDistanceStreamForCoordinates(DistanceTextFormatter formatter,
                                                                                   GeoPoint point)
{
    return std::make_unique<DistanceTextStream>(_sources, std::move(formatter), point);
}

PointDetailsViewModel::DistanceParts PointDetailsViewModel::distanceParts(GeoPoint own, GeoPoint point,
                                                                          DistanceUnit unit)
{
    const double metres = Geo::distanceM(own, point);
    // Kilometres are the default for a unit that matches neither branch. For 10,000 m the value is
    // 10 km, about 5.4 nautical miles or about 6.2 miles.
    double value = metres / 1000.0;
    if (unit == DistanceUnit::nauticalMiles)
        value = metres * 0.000539957;
    else if (unit == DistanceUnit::miles)
        value = metres * 0.000621371;
    // Unlike route lengths: one decimal up to 100, and no lower cut-off (0 m is "0.0").
    return DistanceParts{
        .distance = NumberText::fixed(value, value < 100 ? 1 : 0),
        .unit = unitLabel(unit),
        .directionKey = compassDirection(Geo::initialBearingDeg(own, point)),
    };
}

QString PointDetailsViewModel::compassDirection(double bearingDeg)
{
    static const std::array<const char*, 8> kKeys{"n", "ne", "e", "se", "s", "sw", "w", "nw"};
    // Converting NaN or infinity to int below would be undefined, so such bearings leave here with
    // an empty key.
    if (!std::isfinite(bearingDeg))
        return {};
    // fmod keeps the sign of its first argument: -90 stays -90 and needs the added 360 to become
    // 270, which gives "w".
    double b = std::fmod(bearingDeg, 360.0);
    if (b < 0)
        b += 360.0;
    // Adding half a sector centres each 45° sector on its compass point: 50 gives 72.5 / 45, index
    // 1, "ne". For 350 the result is 372.5 / 45, index 8, which the modulo wraps to 0, "n".
    const int index = static_cast<int>(std::floor((b + 22.5) / 45.0)) % 8;
    return QString::fromLatin1(kKeys[index]);
}
