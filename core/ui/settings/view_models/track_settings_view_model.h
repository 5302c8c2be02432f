#pragma once

#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/utils/clock.h"
#include "core/utils/confirm_question.h"
#include "core/utils/timer_source.h"

#include <QObject>
#include <QPointer>
#include <QScopeGuard>
#include <QString>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

class AppLocalizations;
class BreadcrumbDataService;
class OwnLocationService;
class ShareSink;

// Behind the location track card of the settings screen: the track's length (measured by the
// breadcrumb service off the GUI thread, again every 10 s), clearing the track after a
// confirmation, exporting it as GPX through the share sink, and the continuous-plotting switch
// with its confirmation and location permission.
//
// One clear or export runs at a time: starting either while one runs does nothing. After a
// clear the card shows "Done" for 3 s (cleared()). The view owns this object: a flow that
// finishes after the view has gone changes nothing.
class TrackSettingsViewModel final : public QObject {
    Q_OBJECT
public:
    struct Services {
        SettingsViewModel& settings;
        BreadcrumbDataService& breadcrumbs;
        OwnLocationService& location;
        ShareSink& share;
        TimerSource& timers;
        // Replaces the track drawn on the map with an empty one.
        std::function<QCoro::Task<>()> drawClearedTrack;
        // The texts of the dialogs, read when a dialog is about to show (nullptr: English).
        std::function<const AppLocalizations*()> texts;
        // Dates the exported file's name (nullptr: the system clock).
        const Clock* clock = nullptr;
    };

    static constexpr std::chrono::milliseconds kRefreshInterval{10'000};
    static constexpr std::chrono::milliseconds kClearedFor{3'000};
    static inline const QString kGpxMimeType = QStringLiteral("application/gpx+xml");
    // The name the export offers: "kelvara-track-2025-03-05.gpx" for an export on 5 March 2025
    // (local time).
    static QString exportFileName(const QDateTime& localNow);

    // The services must outlive this object. Measures the track once and then every 10 s.
    explicit TrackSettingsViewModel(Services services, QObject* parent = nullptr);
    // Over the settings model, breadcrumb service, own location service, share sink and timer
    // source of the view scope above `context`; none when one of them is not there.
    static std::unique_ptr<TrackSettingsViewModel> fromScope(const QObject* context,
                                                             std::function<QCoro::Task<>()> drawClearedTrack,
                                                             std::function<const AppLocalizations*()> texts);
    ~TrackSettingsViewModel() override;

    double trackLengthMetres() const { return _lengthMetres; }
    // The length in the settings' distance unit: "0 nm", "3.25 nm", "42.7 km", "153 mi".
    QString trackLengthText() const;
    // A clear finished less than 3 s ago.
    bool cleared() const { return _cleared; }
    bool busy() const { return _busy; }

    // Measures the track again (the periodic refresh calls this too).
    QCoro::Task<> loadTrackLength();
    // Asks with the track's length in the message, then clears the track, its stored copy and
    // the drawn track; starts a review prompt ("clear_track").
    QCoro::Task<> confirmClearTrack(AskConfirmation ask);
    // Hands the track as a GPX document to the share sink; then a review prompt ("export_track").
    QCoro::Task<> exportTrack();
    // The switch's new value: on asks, then needs the location permission and the location
    // service's background mode; off turns both off.
    QCoro::Task<> setContinuousPlotting(bool enabled, AskConfirmation ask);

    // metres in the unit: × 0.000621371 for miles, × 0.000539957 for nautical miles, ÷ 1000 for km.
    static double convert(double metres, DistanceUnit unit);
    // Below 0.01: "0 " and the label; else 2 decimals below 10, 1 below 100, none from 100 (chosen
    // on the value before rounding), a space and the label.
    static QString formatTrackLength(double metres, DistanceUnit unit);
    // The clear dialog's question: the length with 2 decimals when the track is longer than 1 m.
    static ConfirmQuestion clearQuestion(const AppLocalizations& texts, double metres, DistanceUnit unit);
    static ConfirmQuestion continuousPlottingQuestion(const AppLocalizations& texts);

signals:
    // After every change of the length, the cleared flag or busy().
    void changed();

private:
    const AppLocalizations& texts() const;
    void scheduleRefresh();
    void setLength(double metres);
    // Marks the model busy until the returned guard goes, whichever way the flow ends.
    [[nodiscard]] QScopeGuard<std::function<void()>> busyUntilDone();

    Services _services;
    double _lengthMetres = 0;
    bool _cleared = false;
    bool _busy = false;
    // Numbers each measuring; a clear moves it on, so a measuring started before it is dropped.
    quint64 _lengthGeneration = 0;
    TimerSource::TimerId _refreshTimer = 0;
    TimerSource::TimerId _clearedTimer = 0;
};
