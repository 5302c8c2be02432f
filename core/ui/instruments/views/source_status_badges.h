#pragma once

#include "core/ui/instruments/view_models/instruments_view_model.h"

#include <QColor>
#include <QList>
#include <QWidget>

class AppLocalizations;
struct NmeaSourceConfig;

// How a source's badges read: what its link and its signals say, each as one tone.
enum class BadgeTone { live, waiting, error, idle };

struct SourceBadge {
    enum class Kind { connection, gnss, ais };
    Kind kind;
    BadgeTone tone;

    bool operator==(const SourceBadge&) const = default;
};

// The badges of a source card: the connection badge by the link status (connected live,
// connecting waiting, error error, disconnected idle); only while connected, the GPS/GNSS badge
// (idle when the source provides none of position, heading and speed, else live when any of
// those signals is live, else waiting) and the AIS badge (idle when it does not provide ais,
// else live or waiting by the AIS signal).
QList<SourceBadge> sourceStatusBadges(const NmeaSourceConfig& source, NmeaLinkStatus status,
                                      const SourceLiveSignals& live);

// Green, orange, red or grey at alpha 140.
QColor badgeToneColor(BadgeTone tone);
// "Connection", "GPS/GNSS", "AIS".
QString badgeText(SourceBadge::Kind kind, const AppLocalizations& texts);
// The state as the accessibility label says it: "Connection: Live", "GPS/GNSS: Off" ...
QString badgeStateLabel(const SourceBadge& badge, const AppLocalizations& texts);

// One badge: a small dot in the tone's colour and the text; the state is its accessible name.
class StatusBadgeView final : public QWidget {
    Q_OBJECT
public:
    StatusBadgeView(const SourceBadge& badge, const AppLocalizations& texts, QWidget* parent = nullptr);

    const SourceBadge& badge() const { return _badge; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SourceBadge _badge;
    QString _text;
};
