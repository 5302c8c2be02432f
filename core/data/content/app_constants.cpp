/*
 * Defines which layers exist, which upstream product each one maps to, and which dates and places
 * it can be asked for. The lists and date settings are built on first use and shared by reference
 * from then on. The species table feeds the productivity instruments, which in turn feed the first
 * entry of the layer list, so a new species row reaches the catalogue by itself. Date range and
 * coverage depend on the instrument's name alone, through the same geostationary test.
 */
#include "core/data/content/app_constants.h"

#include "core/data/content/fish_table.h"
#include "core/utils/geo/geo_point.h"

using namespace std::chrono;

namespace {

// Used both as instrument names in the layer list and in the geostationary test, so the two cannot
// drift apart.
constexpr QLatin1String kGoesEast("GOES-EAST");
constexpr QLatin1String kGoesWest("GOES-WEST");

} // namespace

const QList<AppConstants::DataType>& AppConstants::dataLayers()
{
    // The lambda runs once, on the first call, and the list then lives until the program ends, so
    // callers may keep the reference.
    static const QList<DataType> layers = [] {
        QList<Instrument> productivity;
        for (const QString& instrument : productivityInstruments()) {
            // Species ids are built from the name, as in "productivity_wahoo"; "Aggregation" is
            // the one entry with an id of its own.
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
            {QStringLiteral("Dive Visibility"),
             {{QStringLiteral("Vorquellan Analysis"), QStringLiteral("secchi_depth")}}},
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

// Needs both names, because instrument names repeat across data types: "Smoothed" is
// Smoothed_Chlorophyll under "Chl" but MUR_L4_Smoothed under "SST". Both are compared exactly,
// including case.
std::optional<QString> AppConstants::productId(const QString& dataType, const QString& instrument)
{
    for (const DataType& type : dataLayers()) {
        if (type.name != dataType)
            continue;
        for (const Instrument& entry : type.instruments) {
            if (entry.name == instrument)
                return entry.productId;
        }
        // Data type names are unique in the list, so once the type is found no later entry can
        // match. "True" with "GOES-EAST" ends here.
        return std::nullopt;
    }
    return std::nullopt;
}

const QStringList& AppConstants::productivityInstruments()
{
    // Gives 14 names, "Aggregation" and the 13 species. Each species name also becomes part of a
    // product id, so changing an identifier changes the product that is requested.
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
    // 48 hours in steps of one hour.
    static const DatePickerConfig config(hours(48), microseconds(0), hours(1));
    return config;
}

const DatePickerConfig& AppConstants::dailyDateConfig()
{
    // 24 * 14 = 336 hours in steps of a whole day.
    static const DatePickerConfig config(hours(24 * 14), microseconds(0), hours(24));
    return config;
}

bool AppConstants::isGeostationary(const QString& instrument)
{
    // An exact match: "goes-east" is not recognised, and would get daily dates and no coverage
    // limit.
    return instrument == kGoesEast || instrument == kGoesWest;
}

const DatePickerConfig& AppConstants::dateConfigFor(const QString& dataType, const std::optional<QString>& instrument)
{
    Q_UNUSED(dataType); // every data type, listed or not, is daily over 14 days
    // "GOES-WEST" gets the hourly range; a missing instrument falls through to the daily one, even
    // for "SST", which has geostationary instruments.
    if (instrument && isGeostationary(*instrument))
        return geostationaryDateConfig();
    return dailyDateConfig();
}

bool AppConstants::isInGoesRange(const QString& instrument, GeoPoint point)
{
    // Names that are not in the catalogue pass here too, so a true result does not prove that the
    // instrument exists.
    if (!isGeostationary(instrument))
        return true;
    // Longitude in degrees, west negative, of the point on the equator beneath each satellite.
    const double subLon = instrument == kGoesEast ? -75.2 : -135.0;
    // The distance comes in metres and the limit is in kilometres. On a sphere of about 6371 km
    // radius, 6700 km is some 60.25 degrees of arc: for GOES-EAST, a point on the equator at 15.2
    // W is 60 degrees away, about 6672 km, and is accepted, while one at 14.2 W, about 6783 km, is
    // not.
    const double km = Geo::distanceM({.lat = 0.0, .lon = subLon}, point, Geo::kMeanEarthRadiusM) / 1000;
    // The limit itself counts as covered. Turning the test round to !(km > limit) would let NaN
    // through.
    return km <= kGoesCoverageKm; // false for NaN
}
