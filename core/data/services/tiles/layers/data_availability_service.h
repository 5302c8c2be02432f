#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class Clock;
class DatePickerConfig;
class RasterLayerTable;

// Finds the newest date (or hour) in a layer's date window for which the provider really has
// data: from the end of the window it probes the layer's world tile (0/0/0) through the local
// tile proxy, one date after another, stepping back until a probe answers 200 with more than
// 500 bytes. Several searches may run at once; the caller drops stale answers.
class DataAvailabilityService : public QObject {
    Q_OBJECT
public:
    // The proxy's current port, read at every call (nothing while it is not running).
    using PortSource = std::function<std::optional<int>()>;

    static constexpr std::chrono::milliseconds kDefaultProbeTimeout{5000};
    // Fewer bytes are an empty or placeholder image of a missing day.
    static constexpr qsizetype kMinTileBytes = 500;
    static constexpr int kSubDailyProbes = 12;

    // Does not take ownership of `layers` or `clock`, which must outlive the service.
    DataAvailabilityService(PortSource port, const RasterLayerTable& layers, const Clock& clock,
                            std::chrono::milliseconds probeTimeout = kDefaultProbeTimeout, QObject* parent = nullptr);

    QCoro::Task<std::optional<QDateTime>> findMostRecentAvailable(DatePickerConfig config, QString dataLayer,
                                                                  std::optional<QString> instrument);

    // True for a 200 answer with a body over 500 bytes; false for anything else, errors and
    // time-outs included (an answer not done within the probe time-out is abandoned).
    QCoro::Task<bool> tileExists(QString url);

private:
    PortSource _port;
    const RasterLayerTable& _layers;
    const Clock& _clock;
    std::chrono::milliseconds _probeTimeout;
};
