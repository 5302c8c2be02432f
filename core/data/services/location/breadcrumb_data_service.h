#pragma once

#include "core/data/models/position_fix.h"
#include "core/utils/geo/geo_point.h"
#include "core/utils/outcome.h"
#include "core/utils/rate_limiter.h"

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

class Clock;
class PreferenceStore;

// A breadcrumb track: segments of points, oldest first.
using BreadcrumbTrack = std::vector<std::vector<GeoPoint>>;

// The track own ship has left behind: points thinned by time and speed, split into segments
// at long gaps, capped at 8,000 points and kept under "render_breadcrumbs" across restarts
// (written at most once every 5 s, when a point is accepted).
//
// Times come from the clock's UTC microseconds, so a change of the local time zone or of
// daylight-saving time neither splits nor joins segments. Encoding, decoding and measuring run
// on a worker thread of the service's own over a copy of the track.
class BreadcrumbDataService : public QObject {
    Q_OBJECT
public:
    static inline const QString kStorageKey = QStringLiteral("render_breadcrumbs");
    // A stored track that cannot be read is moved to this prefix + its UTC time
    // ("render_breadcrumbs.unreadable-20240305T060708Z"), never overwritten.
    static inline const QString kUnreadablePrefix = QStringLiteral("render_breadcrumbs.unreadable-");
    static constexpr double kAccuracyLimitM = 200;
    static constexpr qint64 kSegmentGapSeconds = 600;
    static constexpr double kSegmentGapIntervals = 10;
    static constexpr int kMaxPoints = 8000;

    // Does not take ownership of `store` or `clock`, which must outlive the service.
    BreadcrumbDataService(PreferenceStore& store, const Clock& clock, QObject* parent = nullptr);
    ~BreadcrumbDataService() override;

    // Replaces the track with the stored one; a missing or unreadable one gives one empty
    // segment. An unreadable one is moved under kUnreadablePrefix and logged. Points accepted
    // while it loads are kept after it.
    QCoro::Task<> load();
    // Adds the fix when it is accurate to 200 m and more than `minIntervalSeconds` whole seconds
    // have passed since the last accepted point. The first fix offered after creation or clear()
    // only arms the clock, so the first stored point always opens a new segment.
    bool tryAddPoint(const PositionFix& fix, double minIntervalSeconds);
    const BreadcrumbTrack& breadcrumbs() const { return _track; }
    // Metres along every segment of two or more points (haversine, 6,378,137 m sphere).
    QCoro::Task<double> calculateTotalLength();
    // One empty segment, an unarmed clock and no stored copy.
    QCoro::Task<> clear();

    // The stored text of a track: coordinates rounded to 5 decimals, [longitude, latitude].
    static QString encode(const BreadcrumbTrack& track);
    // A stored text read back: an array of segments, each an array of points, each an array of
    // finite numbers [lon, lat, ...]; numbers after the second are ignored and a point of fewer
    // than two is left out. A failure for any other shape.
    static Outcome<BreadcrumbTrack> decode(const QString& text);
    static double totalLength(const BreadcrumbTrack& track);
    static int pointCount(const BreadcrumbTrack& track);

private:
    void _pruneOldPoints();
    QCoro::Task<> _persist();
    void _keepUnreadable(const QString& text, const QString& error);

    PreferenceStore& _store;
    const Clock& _clock;
    BreadcrumbTrack _track;
    // UTC microseconds of the last accepted point; none until armed.
    std::optional<qint64> _lastMicros;
    RateLimiter _saveLimiter;
    // Numbers each save; a save whose number is below the last written or cleared one is dropped,
    // so an older track never overwrites a newer one or comes back after clear().
    quint64 _saveCounter = 0;
    quint64 _writtenUpTo = 0;
    // Loads running, the points accepted meanwhile (with whether each opened a segment), and the
    // number of clears, so that a load finishing after a clear changes nothing.
    int _loading = 0;
    std::vector<std::pair<GeoPoint, bool>> _acceptedWhileLoading;
    quint64 _clears = 0;
    // An unreadable stored track that could not be set aside: no save may overwrite it.
    bool _savesHeld = false;
    QThreadPool _pool;
};
