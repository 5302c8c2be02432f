#pragma once

#include "core/data/models/vessel_data.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class AppLocalizations;
class SettingsViewModel;

// What the vessel sheet shows of one vessel, as texts: the title, the groups of label and value
// rows (a group only when it has a row, a row only when the vessel has the value) and the age of
// the last message. Values are in the user's units and coordinate format.
class VesselDetails {
public:
    struct Row {
        QString label;
        QString value;
        bool operator==(const Row&) const = default;
    };
    struct Group {
        QString title;
        QList<Row> rows;
        bool operator==(const Group&) const = default;
    };

    QString title;
    QList<Group> groups;
    Row lastUpdated;

    // `now` dates the last message; the ETA is written in the catalogue's language.
    static VesselDetails of(const VesselData& vessel, const SettingsViewModel& settings, const AppLocalizations& texts,
                            const QDateTime& now);

    // The rows' texts, each on its own.
    static QString speedText(double knots, const SettingsViewModel& settings);
    // Length or beam in metres: metres, or feet for the feet and fathoms depth units.
    static QString dimensionText(double meters, const SettingsViewModel& settings);
    static QString draughtText(double meters, const SettingsViewModel& settings);
    static QString rateOfTurnText(double degreesPerMinute, const AppLocalizations& texts);
    static QString navigationStatusText(int status, const AppLocalizations& texts);
    // None for 0, which AIS sends for "not available".
    static std::optional<QString> shipTypeText(int type, const AppLocalizations& texts);
    static QString ageText(const QDateTime& lastUpdated, const QDateTime& now, const AppLocalizations& texts);
    static QString etaText(const QDateTime& eta, const AppLocalizations& texts);
};
