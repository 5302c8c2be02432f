/*
 * Turns one vessel's data into the texts of its sheet. VesselDetails::of() fills four row lists,
 * leaving out values the vessel lacks, then keeps the lists that have rows, in a fixed order. The
 * static text functions hold the unit conversions, AIS code tables and rounding, and depend only
 * on their arguments, so each can be used alone. Numbers pass through fixed(), which keeps a minus
 * sign off a rounded zero.
 */
#include "core/ui/instruments/view_models/vessel_details.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/utils/bidi_text.h"
#include "core/utils/locale_date_format.h"

#include <cmath>

namespace {

QString fixed(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    // -0.4 rounds to "-0": no minus sign on a zero.
    if (text.startsWith(u'-') && text.mid(1).toDouble() == 0)
        text.remove(0, 1);
    return text;
}

// The rows of one group, in order of addition.
struct GroupRows {
    QList<VesselDetails::Row> rows;
    void add(const QString& label, const QString& value) { rows.append({label, value}); }
};

QString degrees(double value)
{
    return fixed(value, 0) + QStringLiteral("°");
}

} // namespace

// Converts through metres per second. 10 knots are 5.14444 m/s, shown as 10.0 in knots, 18.5 in
// km/h or 11.5 in mph; knots are the starting value that the other two units replace.
QString VesselDetails::speedText(double knots, const SettingsViewModel& settings)
{
    const double metersPerSecond = knots * 0.514444;
    double shown = metersPerSecond * 1.94384;
    if (settings.speedUnit() == SpeedUnit::kmh)
        shown = metersPerSecond * 3.6;
    else if (settings.speedUnit() == SpeedUnit::mph)
        shown = metersPerSecond * 2.23694;
    return SettingsViewModel::formatWithUnit(fixed(shown, 1), unitLabel(settings.speedUnit()));
}

// Rounded to whole units, as a ship's length needs no decimals: 200 m is 656 ft.
QString VesselDetails::dimensionText(double meters, const SettingsViewModel& settings)
{
    if (settings.depthUnit() == DepthUnit::meters)
        return SettingsViewModel::formatWithUnit(fixed(meters, 0), QStringLiteral("m"));
    return SettingsViewModel::formatWithUnit(fixed(meters * 3.28084, 0), QStringLiteral("ft"));
}

// Keeps one decimal, unlike dimensionText(), and has a real fathoms case: 8.5 m gives 27.9 ft or
// 4.6 ftm. Metres leave the switch for the final return, which also covers an enum value outside
// the cases.
QString VesselDetails::draughtText(double meters, const SettingsViewModel& settings)
{
    switch (settings.depthUnit()) {
    case DepthUnit::meters:
        break;
    case DepthUnit::feet:
        return SettingsViewModel::formatWithUnit(fixed(meters * 3.28084, 1), QStringLiteral("ft"));
    case DepthUnit::fathoms:
        return SettingsViewModel::formatWithUnit(fixed(meters * 0.546807, 1), QStringLiteral("ftm"));
    }
    return SettingsViewModel::formatWithUnit(fixed(meters, 1), QStringLiteral("m"));
}

QString VesselDetails::rateOfTurnText(double degreesPerMinute, const AppLocalizations& texts)
{
    // Turns slower than half a degree per minute in either direction read as steady, so -0.3 gets
    // no number, while 0.5 is already shown as +0.5.
    if (degreesPerMinute == 0 || std::abs(degreesPerMinute) < 0.5)
        return texts.vesselRateOfTurnSteady();
    // fixed() supplies the minus sign, but a plus has to be added by hand so that the turn's
    // direction shows both ways. The isolation keeps the sign in front of the digits inside
    // right-to-left text.
    const QString value = fixed(degreesPerMinute, 1);
    return texts.vesselRateOfTurnValue(
        BidiText::isolateLtr(degreesPerMinute > 0 ? QStringLiteral("+") + value : value));
}

// Maps the AIS navigational status codes. 15 is a defined code with its own text, whereas values
// outside 0 to 15, such as 16 or -1, read as unknown.
QString VesselDetails::navigationStatusText(int status, const AppLocalizations& texts)
{
    switch (status) {
    case 0:
        return texts.vesselNavStatusUnderway();
    case 1:
        return texts.vesselNavStatusAnchor();
    case 2:
        return texts.vesselNavStatusNotUnderCommand();
    case 3:
        return texts.vesselNavStatusRestricted();
    case 4:
        return texts.vesselNavStatusConstrained();
    case 5:
        return texts.vesselNavStatusMoored();
    case 6:
        return texts.vesselNavStatusAground();
    case 7:
        return texts.vesselNavStatusFishing();
    case 8:
        return texts.vesselNavStatusSailing();
    case 14:
        return texts.vesselNavStatusSart();
    case 15:
        return texts.vesselNavStatusNotDefined();
    default:
        break;
    }
    // Codes 9 to 13 share one text, so they are tested as a range after the switch.
    if (status >= 9 && status <= 13)
        return texts.vesselNavStatusReserved();
    return texts.vesselNavStatusUnknown();
}

// Mostly goes by the tens digit of the AIS type, so 74 is cargo; only the thirties are split
// further. The ranges do not overlap, so the order of the tests does not matter. Codes outside
// them, 1 to 19 and 100 upwards, are shown with their number.
std::optional<QString> VesselDetails::shipTypeText(int type, const AppLocalizations& texts)
{
    if (type == 0)
        return std::nullopt;
    if (type >= 20 && type <= 29)
        return texts.vesselTypeWig();
    if (type >= 30 && type <= 35)
        return texts.vesselTypeFishing();
    if (type == 36)
        return texts.vesselTypeSailing();
    if (type == 37)
        return texts.vesselTypePleasure();
    if (type == 38 || type == 39)
        return texts.vesselNavStatusReserved();
    if (type >= 40 && type <= 49)
        return texts.vesselTypeHighSpeed();
    if (type >= 50 && type <= 59)
        return texts.vesselTypeSpecial();
    if (type >= 60 && type <= 69)
        return texts.vesselTypePassenger();
    if (type >= 70 && type <= 79)
        return texts.vesselTypeCargo();
    if (type >= 80 && type <= 89)
        return texts.vesselTypeTanker();
    if (type >= 90 && type <= 99)
        return texts.vesselTypeOther();
    return texts.vesselUnknownType(type);
}

QString VesselDetails::ageText(const QDateTime& lastUpdated, const QDateTime& now, const AppLocalizations& texts)
{
    // A message stamped later than `now`, as clocks that disagree can produce, counts as 0 seconds
    // old. Fractions are cut off: 59.9 s reads as 59 seconds and 119 s as 1 minute. Minutes are
    // the largest unit, so two hours read as 120 minutes.
    const qint64 seconds = std::max<qint64>(0, lastUpdated.msecsTo(now) / 1000);
    const qint64 minutes = seconds / 60;
    if (minutes >= 1)
        return texts.vesselTimeAgoMinutes(minutes);
    return texts.vesselTimeAgoSeconds(seconds);
}

QString VesselDetails::etaText(const QDateTime& eta, const AppLocalizations& texts)
{
    // Written in UTC as month, day and 24-hour time; the year is left out.
    return LocaleDateFormat::formatUtc(eta, texts.languageCode(), {QStringLiteral("MMMd"), QStringLiteral("Hm")});
}

VesselDetails VesselDetails::of(const VesselData& vessel, const SettingsViewModel& settings,
                                const AppLocalizations& texts, const QDateTime& now)
{
    VesselDetails details;
    // An empty name counts as missing, here and in the identification rows below; the title then
    // falls back to a text built from the MMSI.
    details.title = vessel.name && !vessel.name->isEmpty() ? *vessel.name : texts.vesselUnnamed(vessel.mmsi);

    // Position has no presence test, so this group is shown for every vessel. The MMSI row does
    // the same for identification; only voyage and dimensions can drop out.
    GroupRows navigation;
    navigation.add(texts.latitude(), settings.formatCoordinate(true, vessel.latitude));
    navigation.add(texts.longitude(), settings.formatCoordinate(false, vessel.longitude));
    if (vessel.speedOverGround)
        navigation.add(texts.vesselSpeed(), speedText(*vessel.speedOverGround, settings));
    if (vessel.courseOverGround)
        navigation.add(texts.vesselCourse(), degrees(*vessel.courseOverGround));
    if (vessel.heading)
        navigation.add(texts.vesselHeading(), degrees(*vessel.heading));
    if (vessel.navigationStatus)
        navigation.add(texts.vesselStatus(), navigationStatusText(*vessel.navigationStatus, texts));
    if (vessel.rateOfTurn)
        navigation.add(texts.vesselRateOfTurn(), rateOfTurnText(*vessel.rateOfTurn, texts));

    GroupRows identification;
    if (vessel.name && !vessel.name->isEmpty())
        identification.add(texts.vesselName(), *vessel.name);
    // Two tests, because a type can be present and still be 0, for which shipTypeText() returns
    // nothing and the row is left out.
    if (vessel.shipType)
        if (const std::optional<QString> type = shipTypeText(*vessel.shipType, texts))
            identification.add(texts.vesselType(), *type);
    if (vessel.callSign && !vessel.callSign->isEmpty())
        identification.add(texts.vesselCallSign(), *vessel.callSign);
    identification.add(texts.vesselMmsi(), QString::number(vessel.mmsi));
    if (vessel.imoNumber)
        identification.add(texts.vesselImo(), QString::number(*vessel.imoNumber));

    GroupRows voyage;
    if (vessel.destination && !vessel.destination->isEmpty())
        voyage.add(texts.vesselDestination(), *vessel.destination);
    // A date can be present but invalid, and would have no sensible text.
    if (vessel.eta && vessel.eta->isValid())
        voyage.add(texts.vesselEta(), etaText(*vessel.eta, texts));

    GroupRows dimensions;
    if (vessel.length)
        dimensions.add(texts.vesselLength(), dimensionText(*vessel.length, settings));
    if (vessel.beam)
        dimensions.add(texts.vesselBeam(), dimensionText(*vessel.beam, settings));
    if (vessel.draught)
        dimensions.add(texts.vesselDraught(), draughtText(*vessel.draught, settings));

    // The order here is the order on the sheet. The pointers refer to the local lists above, which
    // outlive the loop.
    const std::pair<QString, const GroupRows*> groups[] = {
        {texts.vesselGroupNavigation(), &navigation},
        {texts.vesselGroupIdentification(), &identification},
        {texts.vesselGroupVoyage(), &voyage},
        {texts.vesselGroupDimensions(), &dimensions},
    };
    for (const auto& [title, rows] : groups) {
        if (!rows->rows.isEmpty())
            details.groups.append({title, rows->rows});
    }
    // The age is fixed when this runs; to let it advance, call of() again with a newer `now`.
    details.lastUpdated = {texts.vesselLastUpdated(), ageText(vessel.lastUpdated, now, texts)};
    return details;
}
