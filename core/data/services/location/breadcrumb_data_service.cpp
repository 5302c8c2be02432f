/*
 * Filters position fixes into a segmented track and keeps a text copy of it in the preference
 * store. An accepted fix passes from tryAddPoint() through pruning to the save limiter, which runs
 * _persist(): it encodes a copy on the pool and then writes the text. load() goes the other way,
 * decoding on the pool and then adding the points accepted meanwhile. The pool jobs are static
 * functions that touch no members; members change only before or after an await. Since other calls
 * can run during an await, save numbers, the clear count and the load count decide whether a
 * finished job still applies.
 */
#include "core/data/services/location/breadcrumb_data_service.h"

#include "core/data/storage/preference_store.h"
#include "core/utils/async/detach.h"
#include "core/utils/clock.h"
#include "core/utils/log_categories.h"

#include <QDateTime>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

namespace {

using Json = nlohmann::json;

// The coordinate written with exactly 5 fraction digits, as the JSON number that text reads
// back as: trailing zeros go, one stays after the point (41.5, 42.0, -70.12346). A decimal of at
// most 15 significant digits, which every coordinate is, reads back exactly, so this is also
// the shortest text of that number.
void appendCoordinate(std::string& out, double value)
{
    // The longest finite double has 309 digits before the point; with sign, point and 5 decimals
    // that makes 316 characters, so the conversion cannot run out of room and its error code needs
    // no check.
    char text[400];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 5);
    const char* begin = text;
    const char* end = written.ptr;
    const char* point = std::find(begin, end, '.');
    if (point != end) {
        // Stopping at point + 2 keeps one digit after the point, so the text still reads back as a
        // floating-point number.
        while (end > point + 2 && end[-1] == '0')
            --end;
    }
    out.append(begin, std::size_t(end - begin));
}

} // namespace

BreadcrumbDataService::BreadcrumbDataService(PreferenceStore& store, const Clock& clock, QObject* parent)
    : QObject(parent), _store(store), _clock(clock), _saveLimiter(std::chrono::seconds(5), clock)
{
    // One thread means that encodes, decodes and measurements never run side by side.
    _pool.setMaxThreadCount(1);
    // An idle worker thread ends after 5 s and is started again for the next job.
    _pool.setExpiryTimeout(5000);
}

BreadcrumbDataService::~BreadcrumbDataService()
{
    // Blocks until the running and queued jobs have ended. A load() or _persist() still waiting
    // for its result then finds its QPointer null and leaves the members alone.
    _pool.waitForDone();
}

int BreadcrumbDataService::pointCount(const BreadcrumbTrack& track)
{
    std::size_t count = 0;
    for (const auto& segment : track)
        count += segment.size();
    return int(count);
}

bool BreadcrumbDataService::tryAddPoint(const PositionFix& fix, double minIntervalSeconds)
{
    // Checked before the clock is read, so a rejected fix neither arms the clock nor delays the
    // next point. An accuracy of exactly 200 m still passes.
    if (fix.accuracy > kAccuracyLimitM || !std::isfinite(fix.latitude) || !std::isfinite(fix.longitude))
        return false;
    const qint64 now = _clock.nowMicros();
    if (!_lastMicros) {
        // Armed with an instant long past, so that the next accepted point opens a segment.
        _lastMicros = 1000;
        return false;
    }
    // Whole seconds, rounded down: with an interval of 30, a fix after 30.9 s counts as 30 and is
    // refused, one after 31 s is accepted. The negated comparison also refuses everything when the
    // interval is NaN.
    const qint64 elapsed = (now - *_lastMicros) / 1'000'000;
    if (!(double(elapsed) > minIntervalSeconds))
        return false;

    const GeoPoint point{fix.latitude, fix.longitude};
    // The shorter of the two limits decides. With an interval of 5 s a gap of 51 s opens a segment
    // (10 * 5 = 50); with 100 s the fixed limit comes first, at 601 s. The test for an empty track
    // keeps back() valid below.
    const bool opensSegment = _track.empty() || elapsed > kSegmentGapSeconds
                              || double(elapsed) > kSegmentGapIntervals * minIntervalSeconds;
    if (opensSegment)
        _track.push_back({point});
    else
        _track.back().push_back(point);
    // load() will replace _track, so the point is also recorded here, with its segment decision,
    // to be replayed onto the decoded track.
    if (_loading > 0)
        _acceptedWhileLoading.emplace_back(point, opensSegment);
    _pruneOldPoints();
    _lastMicros = now;

    // Detached, so the caller does not wait for the save. _persist() copies the track when it
    // runs, so a save also covers the points accepted since the one before it.
    _saveLimiter.run([this] { detach(_persist(), QStringLiteral("saving breadcrumbs")); });
    return true;
}

void BreadcrumbDataService::_pruneOldPoints()
{
    // Counted once and then kept up to date by hand, which avoids summing the segments again for
    // each point removed.
    int count = pointCount(_track);
    while (count > kMaxPoints && !_track.empty()) {
        // Oldest points go first, and a segment emptied on the way is dropped only if more must
        // go. With segments of 1 and 8,000 points the first loses its point, the count reaches
        // 8,000 and the loop ends, leaving an empty segment in front.
        std::vector<GeoPoint>& first = _track.front();
        if (!first.empty()) {
            first.erase(first.begin());
            --count;
        } else {
            _track.erase(_track.begin());
        }
    }
}

QString BreadcrumbDataService::encode(const BreadcrumbTrack& track)
{
    std::string out;
    // A point such as [-170.12346,-70.12346] with its comma takes 23 characters, a segment's
    // brackets and comma 3, and the outer brackets 2, so the text normally grows without
    // reallocation.
    out.reserve(std::size_t(pointCount(track)) * 24 + track.size() * 3 + 2);
    out.push_back('[');
    for (std::size_t s = 0; s < track.size(); ++s) {
        if (s > 0)
            out.push_back(',');
        out.push_back('[');
        const std::vector<GeoPoint>& segment = track[s];
        for (std::size_t p = 0; p < segment.size(); ++p) {
            if (p > 0)
                out.push_back(',');
            out.push_back('[');
            // Longitude goes first, although GeoPoint holds latitude first; decode() swaps them
            // back. A single point at latitude 54.5, longitude 10.25 becomes [[[10.25,54.5]]].
            appendCoordinate(out, segment[p].lon);
            out.push_back(',');
            appendCoordinate(out, segment[p].lat);
            out.push_back(']');
        }
        out.push_back(']');
    }
    out.push_back(']');
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

Outcome<BreadcrumbTrack> BreadcrumbDataService::decode(const QString& text)
{
    // With exceptions switched off, malformed text gives a discarded value instead of throwing.
    const Json json = Json::parse(text.toStdString(), nullptr, false);
    if (json.is_discarded())
        return Failure{QStringLiteral("not JSON text")};
    if (!json.is_array())
        return Failure{QStringLiteral("the track is not a list of segments")};
    BreadcrumbTrack track;
    track.reserve(json.size());
    for (const Json& segment : json) {
        if (!segment.is_array())
            return Failure{QStringLiteral("a segment is not a list of points")};
        std::vector<GeoPoint> points;
        points.reserve(segment.size());
        for (const Json& point : segment) {
            if (!point.is_array())
                return Failure{QStringLiteral("a point is not a list of numbers")};
            for (const Json& number : point) {
                // One bad value fails the whole text, even in a place that is otherwise ignored:
                // [10.25,54.5,null] is a failure, whereas [10.25] merely drops that point.
                if (!number.is_number() || !std::isfinite(number.get<double>()))
                    return Failure{QStringLiteral("a point holds something other than a finite number")};
            }
            // [longitude, latitude, anything more]: what follows the two coordinates (an
            // elevation, a time) is not ours; a point without both coordinates has no place.
            if (point.size() >= 2)
                points.push_back(GeoPoint{point[1].get<double>(), point[0].get<double>()});
        }
        // Segments without points are kept, so the segment count survives encoding and decoding.
        track.push_back(std::move(points));
    }
    return track;
}

double BreadcrumbDataService::totalLength(const BreadcrumbTrack& track)
{
    double metres = 0;
    for (const auto& segment : track) {
        // Starting at 1 pairs each point with the one before it. Segments are measured apart, so
        // the gap between two of them adds nothing.
        for (std::size_t i = 1; i < segment.size(); ++i)
            metres += Geo::distanceM(segment[i - 1], segment[i], Geo::kEarthRadiusM);
    }
    return metres;
}

QCoro::Task<> BreadcrumbDataService::load()
{
    const std::optional<QString> stored = _store.getString(kStorageKey);
    if (!stored) {
        // Nothing stored: an empty track, unless points were accepted before this load.
        if (_loading == 0 && pointCount(_track) == 0)
            _track = BreadcrumbTrack(1);
        co_return;
    }
    // From here until the matching decrement, tryAddPoint() records what it accepts. It is a count
    // because loads may overlap, and the record must last until the final one has replayed it.
    ++_loading;
    const quint64 clearsAtStart = _clears;
    QPointer<BreadcrumbDataService> self(this);
    QFuture<Outcome<BreadcrumbTrack>> decoding = QtConcurrent::run(&_pool, &BreadcrumbDataService::decode, *stored);
    Outcome<BreadcrumbTrack> decoded = co_await decoding;
    // The service may have been destroyed during the await, so this test comes before any member
    // is used.
    if (!self)
        co_return;
    --_loading;
    // A clear() came in between, so the decoded text is out of date. _track already holds the
    // cleared track and whatever was accepted after it, and stays as it is.
    if (_clears != clearsAtStart) {
        if (_loading == 0)
            _acceptedWhileLoading.clear();
        co_return;
    }
    BreadcrumbTrack track;
    if (decoded) {
        track = std::move(decoded).value();
    } else {
        _keepUnreadable(*stored, decoded.error());
        track = BreadcrumbTrack(1);
    }
    // Replays the recorded points with their original segment decisions. A point that did not open
    // a segment joins the last decoded one; an empty decoded track gets a segment first.
    for (const auto& [point, opensSegment] : _acceptedWhileLoading) {
        if (opensSegment || track.empty())
            track.push_back({point});
        else
            track.back().push_back(point);
    }
    if (_loading == 0)
        _acceptedWhileLoading.clear();
    _track = std::move(track);
    // The stored and replayed points together may exceed the limit that each kept by itself.
    _pruneOldPoints();
}

void BreadcrumbDataService::_keepUnreadable(const QString& text, const QString& error)
{
    const QString stamp = _clock.nowUtc().toString(QStringLiteral("yyyyMMddTHHmmssZ"));
    QString backup = kUnreadablePrefix + stamp;
    // A second unreadable track within the same second gets the suffix -2, and so on up to -99. If
    // that is taken too, the check below refuses to overwrite it.
    for (int n = 2; n < 100 && _store.contains(backup); ++n)
        backup = kUnreadablePrefix + stamp + QLatin1Char('-') + QString::number(n);
    // Moved in one step: the text under the backup key and, when nothing newer was saved
    // meanwhile, gone from the track's key.
    PreferenceStore::Transaction transaction(_store);
    bool kept = !_store.contains(backup) && _store.setString(backup, text);
    // The track's key is removed only while it still holds the unreadable text; a save made during
    // decoding may have replaced it with a good track.
    if (kept && _store.getString(kStorageKey) == text)
        kept = _store.remove(kStorageKey);
    kept = kept && transaction.commit();
    if (kept) {
        qCWarning(lcLocation).noquote() << QStringLiteral("Error loading breadcrumbs: ") + error
                                               + QStringLiteral("; the stored track is kept as \"%1\"").arg(backup);
        return;
    }
    // Not set aside: it must not be overwritten either, so this run stores no track.
    _savesHeld = true;
    qCWarning(lcLocation).noquote() << QStringLiteral("Error loading breadcrumbs: ") + error
                                           + QStringLiteral("; it could not be set aside, so the track is not saved "
                                                            "until the next start");
}

QCoro::Task<double> BreadcrumbDataService::calculateTotalLength()
{
    if (_track.empty())
        co_return 0.0;
    // The job gets its own copy, so the result is the length at the time of the call, whatever is
    // added meanwhile. No member is used after the await, hence no QPointer.
    QFuture<double> measuring = QtConcurrent::run(&_pool, &BreadcrumbDataService::totalLength, _track);
    const double metres = co_await measuring;
    co_return metres;
}

QCoro::Task<> BreadcrumbDataService::clear()
{
    _track = BreadcrumbTrack(1);
    _lastMicros.reset();
    // Makes a load still decoding discard its result; otherwise the old track would come back.
    ++_clears;
    _acceptedWhileLoading.clear();
    // Saves still encoding are older than this clear and are dropped.
    _writtenUpTo = _saveCounter;
    if (!_store.remove(kStorageKey))
        qCWarning(lcLocation).noquote() << QStringLiteral("Error clearing breadcrumbs: ")
                                               + QStringLiteral("the preference store kept \"%1\"").arg(kStorageKey);
    co_return;
}

QCoro::Task<> BreadcrumbDataService::_persist()
{
    // Numbered before the await, so the order of the calls counts and not the order in which the
    // encodings finish.
    const quint64 number = ++_saveCounter;
    QPointer<BreadcrumbDataService> self(this);
    QFuture<QString> encoding = QtConcurrent::run(&_pool, &BreadcrumbDataService::encode, _track);
    const QString text = co_await encoding;
    // If saves 1 and 2 are encoding when clear() sets _writtenUpTo to 2, both are dropped here and
    // save 3 is the next one written.
    if (!self || number <= _writtenUpTo || _savesHeld)
        co_return;
    // Set before the write, so an older save is dropped even when this write fails.
    _writtenUpTo = number;
    if (!_store.setString(kStorageKey, text))
        qCWarning(lcLocation).noquote() << QStringLiteral("Error saving breadcrumbs: ")
                                               + QStringLiteral("the preference store did not keep the track");
}
