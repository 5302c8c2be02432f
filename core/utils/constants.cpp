#include "core/utils/constants.h"

#include "core/data/content/fish_base_data.h"
#include "core/utils/clock.h"

#include <QHashFunctions>

#include <cmath>
#include <numbers>

using namespace std::chrono;

namespace {

constexpr qint64 kDayMicros = 86'400'000'000;
constexpr qint64 kMinuteMicros = 60'000'000;

constexpr QLatin1String kGoesEast("GOES-EAST");
constexpr QLatin1String kGoesWest("GOES-WEST");

// Great-circle distance in km on the mean Earth radius (6371 km).
double haversineKm(double lon1, double lat1, double lon2, double lat2)
{
    constexpr double rad = std::numbers::pi / 180.0;
    const double dLat = (lat1 - lat2) * rad;
    const double dLon = (lon1 - lon2) * rad;
    const double sLat = std::sin(dLat / 2);
    const double sLon = std::sin(dLon / 2);
    const double h = sLat * sLat + std::cos(lat1 * rad) * std::cos(lat2 * rad) * sLon * sLon;
    return 12742.0 * std::atan2(std::sqrt(h), std::sqrt(1 - h));
}

// Floor division for possibly negative numerators.
qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

QDateTime localMidnight(const QDate& date)
{
    // startOfDay also copes with zones whose clocks skip midnight itself.
    return date.startOfDay(Qt::LocalTime);
}

// Moves a local instant by a duration: whole days by the calendar, the rest as elapsed time.
QDateTime addCalendarDuration(const QDateTime& localMidnightTime, DatePickerConfig::Duration d)
{
    const qint64 us = d.count();
    const qint64 days = us / kDayMicros;
    const qint64 restMs = (us % kDayMicros) / 1000;
    return localMidnight(localMidnightTime.date().addDays(days)).addMSecs(restMs);
}

qint64 wholeMinutesBetween(const QDateTime& from, const QDateTime& to)
{
    return from.msecsTo(to) / 60'000; // truncated toward zero
}

} // namespace

DatePickerConfig::DatePickerConfig(Duration lookBack, Duration lookAhead, Duration step,
                                   std::optional<QDateTime> fixedRangeEnd)
    : _lookBack(lookBack), _lookAhead(lookAhead), _step(step), _fixedRangeEnd(std::move(fixedRangeEnd))
{
}

bool DatePickerConfig::isSubDaily() const
{
    return _step.count() < kDayMicros;
}

qint64 DatePickerConfig::stepDays() const
{
    const qint64 us = _step.count();
    return (us >= kDayMicros && us % kDayMicros == 0) ? us / kDayMicros : 0;
}

QDateTime DatePickerConfig::startFrom(const QDateTime& nowLocal) const
{
    return addCalendarDuration(localMidnight(nowLocal.date()), -_lookBack);
}

QDateTime DatePickerConfig::rangeStart(const Clock& clock) const
{
    return startFrom(clock.nowLocal());
}

QDateTime DatePickerConfig::rangeEnd(const Clock& clock) const
{
    if (_fixedRangeEnd)
        return *_fixedRangeEnd;
    const QDateTime now = clock.nowLocal();
    if (!isSubDaily())
        return addCalendarDuration(localMidnight(now.date()), _lookAhead);
    const qint64 stepMinutes = _step.count() / kMinuteMicros;
    if (stepMinutes <= 0)
        return now;
    const qint64 minutes = floorDiv(clock.nowMillis(), 60'000);
    return QDateTime::fromMSecsSinceEpoch(floorDiv(minutes, stepMinutes) * stepMinutes * 60'000, Qt::LocalTime);
}

int DatePickerConfig::slotCount(const Clock& clock) const
{
    const QDateTime start = rangeStart(clock);
    const QDateTime end = rangeEnd(clock).toLocalTime();
    if (end < start)
        return 0;
    if (const qint64 days = stepDays()) {
        // Every slot is a local midnight and the end's own day starts at or before the end.
        return static_cast<int>(start.date().daysTo(end.date()) / days + 1);
    }
    const qint64 stepMinutes = _step.count() / kMinuteMicros;
    if (stepMinutes <= 0)
        return 1;
    return static_cast<int>(wholeMinutesBetween(start, end) / stepMinutes + 1);
}

QDateTime DatePickerConfig::slotAt(const Clock& clock, int index) const
{
    const QDateTime start = rangeStart(clock);
    if (const qint64 days = stepDays())
        return localMidnight(start.date().addDays(days * index));
    return start.addMSecs(_step.count() / 1000 * index);
}

int DatePickerConfig::indexOfNearest(const Clock& clock, const QDateTime& dateTime) const
{
    const int count = slotCount(clock);
    if (count < 1)
        return 0;
    const QDateTime start = rangeStart(clock);
    double position = 0;
    if (const qint64 days = stepDays()) {
        // Whole calendar days plus the elapsed fraction of the time's own local day.
        const QDateTime local = dateTime.toLocalTime();
        const QDateTime dayStart = localMidnight(local.date());
        const qint64 dayMs = dayStart.msecsTo(localMidnight(local.date().addDays(1)));
        const double fraction = dayMs > 0 ? double(dayStart.msecsTo(local) / 60'000) / double(dayMs / 60'000) : 0.0;
        position = (double(start.date().daysTo(local.date())) + fraction) / double(days);
    } else {
        const qint64 stepMinutes = _step.count() / kMinuteMicros;
        if (stepMinutes <= 0)
            return 0;
        position = double(wholeMinutesBetween(start, dateTime)) / double(stepMinutes);
    }
    const double rounded = std::round(position); // halves away from zero
    if (rounded <= 0)
        return 0;
    if (rounded >= count - 1)
        return count - 1;
    return static_cast<int>(rounded);
}

DatePickerConfig DatePickerConfig::withRangeEnd(const QDateTime& end) const
{
    return DatePickerConfig(_lookBack, _lookAhead, _step, end);
}

bool operator==(const DatePickerConfig& a, const DatePickerConfig& b)
{
    if (a._lookBack != b._lookBack || a._lookAhead != b._lookAhead || a._step != b._step)
        return false;
    if (a._fixedRangeEnd.has_value() != b._fixedRangeEnd.has_value())
        return false;
    if (!a._fixedRangeEnd)
        return true;
    const QDateTime& x = *a._fixedRangeEnd;
    const QDateTime& y = *b._fixedRangeEnd;
    return x == y && (x.timeSpec() == Qt::UTC) == (y.timeSpec() == Qt::UTC);
}

size_t qHash(const DatePickerConfig& config, size_t seed) noexcept
{
    const auto& end = config.fixedRangeEnd();
    const qint64 endMs = end ? end->toMSecsSinceEpoch() : 0;
    const int endKind = end ? (end->timeSpec() == Qt::UTC ? 2 : 1) : 0;
    return qHashMulti(seed, config.lookBack().count(), config.lookAhead().count(), config.step().count(), endMs,
                      endKind);
}

const QList<AppConstants::DataType>& AppConstants::dataLayers()
{
    static const QList<DataType> layers = [] {
        QList<Instrument> productivity;
        for (const QString& instrument : productivityInstruments()) {
            productivity.append({instrument, instrument == QLatin1String("Aggregation")
                                                 ? QStringLiteral("pelagic_predator_aggregation")
                                                 : QStringLiteral("productivity_") + instrument});
        }
        return QList<DataType>{
            {QStringLiteral("Productivity"), productivity},
            {QStringLiteral("Chl"),
             {
                 {QStringLiteral("PACE"), QStringLiteral("OCI_PACE_Chlorophyll_a")},
                 {QStringLiteral("MODIS-T"), QStringLiteral("MODIS_Terra_L2_Chlorophyll_A")},
                 {QStringLiteral("MODIS-A"), QStringLiteral("MODIS_Aqua_L2_Chlorophyll_A")},
                 {QStringLiteral("SNPP"), QStringLiteral("VIIRS_SNPP_L2_Chlorophyll_A")},
                 {QStringLiteral("NOAA20"), QStringLiteral("VIIRS_NOAA20_Chlorophyll_a")},
                 {QStringLiteral("NOAA21"), QStringLiteral("VIIRS_NOAA21_Chlorophyll_a")},
                 {QStringLiteral("ACRI-ST Composite"), QStringLiteral("Daily_Composite_Chlorophyll")},
                 {QStringLiteral("Smoothed"), QStringLiteral("Smoothed_Chlorophyll")},
             }},
            {QStringLiteral("True"),
             {
                 {QStringLiteral("MODIS-T"), QStringLiteral("MODIS_Terra_CorrectedReflectance_TrueColor")},
                 {QStringLiteral("MODIS-A"), QStringLiteral("MODIS_Aqua_CorrectedReflectance_TrueColor")},
                 {QStringLiteral("NOAA20"), QStringLiteral("VIIRS_NOAA20_CorrectedReflectance_TrueColor")},
                 {QStringLiteral("SNPP"), QStringLiteral("VIIRS_SNPP_CorrectedReflectance_TrueColor")},
             }},
            {QStringLiteral("SST"),
             {
                 {kGoesEast, QStringLiteral("GOES19_Hourly_SST")},
                 {kGoesWest, QStringLiteral("GOES18_Hourly_SST")},
                 {QStringLiteral("AVHRR-B"), QStringLiteral("AVHRR_MetOp-B_L3U_Sea_Surface_Temperature")},
                 {QStringLiteral("AVHRR-C"), QStringLiteral("AVHRR_MetOp-C_L3U_Sea_Surface_Temperature")},
                 {QStringLiteral("MODIS-A Night"), QStringLiteral("MODIS_Aqua_L2_Sea_Surface_Temp_Night")},
                 {QStringLiteral("MODIS-T Night"), QStringLiteral("MODIS_Terra_L2_Sea_Surface_Temp_Night")},
                 {QStringLiteral("SNPP Night"), QStringLiteral("VIIRS_SNPP_L2_Sea_Surface_Temp_Night")},
                 {QStringLiteral("MODIS-A Day"), QStringLiteral("MODIS_Aqua_L2_Sea_Surface_Temp_Day")},
                 {QStringLiteral("MODIS-T Day"), QStringLiteral("MODIS_Terra_L2_Sea_Surface_Temp_Day")},
                 {QStringLiteral("SNPP Day"), QStringLiteral("VIIRS_SNPP_L2_Sea_Surface_Temp_Day")},
                 {QStringLiteral("NASA/JPL Composite"), QStringLiteral("MUR_L4_Snapshot")},
                 {QStringLiteral("Smoothed"), QStringLiteral("MUR_L4_Smoothed")},
             }},
            {QStringLiteral("Currents"),
             {
                 {QStringLiteral("NEMO"), QStringLiteral("ocean_currents_speed")},
                 {QStringLiteral("RTOFS"), QStringLiteral("rtofs_ocean_currents_speed")},
             }},
            {QStringLiteral("Dive Visibility"), {{QStringLiteral("Vorquellan Analysis"), QStringLiteral("secchi_depth")}}},
            {QStringLiteral("Sea Surface Height"), {{QStringLiteral("DUACS"), QStringLiteral("sea_surface_height")}}},
            {QStringLiteral("Mixed Layer Depth"), {{QStringLiteral("NEMO"), QStringLiteral("ocean_mixed_layer")}}},
            {QStringLiteral("SSS"),
             {
                 {QStringLiteral("NEMO"), QStringLiteral("sea_surface_salinity")},
                 {QStringLiteral("RTOFS"), QStringLiteral("rtofs_sea_surface_salinity")},
             }},
            {QStringLiteral("Dissolved Oxygen"), {{QStringLiteral("NEMO-PISCES"), QStringLiteral("dissolved_oxygen")}}},
        };
    }();
    return layers;
}

std::optional<QString> AppConstants::productId(const QString& dataType, const QString& instrument)
{
    for (const DataType& type : dataLayers()) {
        if (type.name != dataType)
            continue;
        for (const Instrument& entry : type.instruments) {
            if (entry.name == instrument)
                return entry.productId;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

const QStringList& AppConstants::productivityInstruments()
{
    static const QStringList instruments = [] {
        QStringList list{QStringLiteral("Aggregation")};
        for (const FishBaseData& row : kFishBaseData)
            list.append(fishIdName(row.id));
        return list;
    }();
    return instruments;
}

const DatePickerConfig& AppConstants::geostationaryDateConfig()
{
    static const DatePickerConfig config(hours(48), microseconds(0), hours(1));
    return config;
}

const DatePickerConfig& AppConstants::dailyDateConfig()
{
    static const DatePickerConfig config(hours(24 * 14), microseconds(0), hours(24));
    return config;
}

bool AppConstants::isGeostationary(const QString& instrument)
{
    return instrument == kGoesEast || instrument == kGoesWest;
}

const DatePickerConfig& AppConstants::dateConfigFor(const QString& dataType, const std::optional<QString>& instrument)
{
    Q_UNUSED(dataType); // every data type, listed or not, is daily over 14 days
    if (instrument && isGeostationary(*instrument))
        return geostationaryDateConfig();
    return dailyDateConfig();
}

bool AppConstants::isInGoesRange(const QString& instrument, double longitude, double latitude)
{
    if (!isGeostationary(instrument))
        return true;
    const double subLon = instrument == kGoesEast ? -75.2 : -135.0;
    const double km = haversineKm(subLon, 0.0, longitude, latitude);
    return km <= kGoesCoverageKm; // false for NaN
}
