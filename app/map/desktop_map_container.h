#pragma once

#include "app/map/live_feature_batch.h"
#include "core/ui/map/surface/map_surface.h"
#include "core/utils/timer_source.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class Clock;
class MapContainerModel;
class MapWebHost;
class QKeyEvent;
class SettingsViewModel;
class StyledText;

// The one MapSurface: the chart's web view with the map page. It loads the page built for the
// map model's proxy base URL (and a fresh one whenever that base changes), is ready once the
// page reports "styleLoaded" for that base, turns every surface operation into one script call
// into the page (skipping calls whose effect would repeat the last one), hands the page's
// channel messages to the map model, pans with the arrow keys and keeps the page's scale bar in
// the user's distance unit. The live features (own position, vessels, track, course and
// navigation lines) go to the page together, at most once a second (LiveFeatureBatch); their
// calls are done once the features are queued.
//
// It finds its map model (MapContainerModel) and the settings model in the service scope above
// it when it is shown or moved to another parent (bindModels()), and binds itself as the
// model's surface. Until the page is ready every operation does nothing, the queries answer
// nothing and an opaque cover hides the page.
//
// When the map cannot start (the page reports "mapFailed": the map library did not load, the
// web view refused WebGL, the style did not load; or no "styleLoaded" came in time) the cover
// says so and why, and the page is loaded again and again (kFirstRetryDelay, doubling) until
// it reports ready.
class DesktopMapContainer final : public QWidget, public MapSurface {
    Q_OBJECT
public:
    // Builds the page text for a proxy base URL.
    using PageBuilder = std::function<QString(const QString& proxyBase)>;

    // How long a loaded page may take to report "styleLoaded" before the map counts as not
    // started and the page is loaded again.
    static constexpr std::chrono::milliseconds kStyleLoadTimeout{20'000};
    // After the page reported that the map cannot start, the next load waits this long, twice
    // as long after each further failure, at most kMaxRetryDelay; a ready page starts over.
    static constexpr std::chrono::milliseconds kFirstRetryDelay{5'000};
    static constexpr std::chrono::milliseconds kMaxRetryDelay{60'000};
    // Long presses passed on are at least this far apart.
    static constexpr qint64 kLongPressSpacingMicros = 400'000;
    // Logical pixels of one arrow-key pan.
    static constexpr int kKeyboardPanPx = 100;

    // Takes ownership of `host`. `clock` and `timers` must outlive the container.
    DesktopMapContainer(MapWebHost* host, PageBuilder pageBuilder, const Clock& clock, TimerSource& timers,
                        QWidget* parent = nullptr);
    ~DesktopMapContainer() override;

    // Looks up the map model and the settings model in the service scope above and binds to
    // them: a new map model gets this container as its surface (the previous one loses it when
    // it still holds this container); the settings listener moves to a new settings model.
    void bindModels();

    bool isPageReady() const { return _pageReady; }
    // What the cover says while the map cannot start; empty while it starts or runs.
    QString startFailureText() const;
    QString loadedProxyBase() const { return _loadedProxyBase; }
    MapWebHost* host() const { return _host; }

    // MapSurface
    QCoro::Task<> setDataRaster(DataRaster raster) override;
    QCoro::Task<> clearDataRaster() override;
    QCoro::Task<> setDataContours(std::optional<QString> url, nlohmann::ordered_json filter) override;
    QCoro::Task<> setOverlayContours(std::vector<OverlayContour> overlays) override;
    QCoro::Task<> setCurrents(std::optional<QString> velocityTileTemplate) override;
    QCoro::Task<> setTerrain(bool enabled) override;
    QCoro::Task<> setPitch(double pitchDeg, int durationMs) override;
    QCoro::Task<> setPitchEnabled(bool enabled) override;
    QCoro::Task<> setUserLocation(GeoPoint position, std::optional<double> headingDeg) override;
    QCoro::Task<> setSourceData(QString sourceId, nlohmann::ordered_json geoJson) override;
    // The text goes into the script as it is once it reads as one JSON value; otherwise nothing
    // is sent and the failure is logged.
    QCoro::Task<> setSourceDataText(QString sourceId, std::string geoJsonText) override;
    QCoro::Task<> flyTo(GeoPoint target, std::optional<double> zoom, int durationMs) override;
    QCoro::Task<> fitBounds(GeoBox bounds, int durationMs) override;
    QCoro::Task<std::optional<double>> getZoom() override;
    QCoro::Task<std::optional<QString>> queryRouteAt(GeoPoint point) override;
    QCoro::Task<> hoverAtScreen(double x, double y) override;

    // One channel message of the page (what the host's messagePosted delivers).
    void handlePageMessage(const QString& text);

    // Whether an arrow key event aimed at `receiver` pans the map (and so is consumed): only
    // while the page is ready, the chart is shown in the receiver's window, the event is a
    // key press or repeat without Ctrl, Alt or Meta, and the focus is not in a text field,
    // spin box, slider, list or menu.
    bool handleKey(QObject* receiver, const QKeyEvent& event);

signals:
    // The page of the current base reported "styleLoaded" (after the cover went).
    void pageReady();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // What a de-duplication cache knows of the page: nothing (send), or the last value sent
    // (a value or none).
    class SentValue {
    public:
        bool matches(const std::optional<QString>& value) const { return _known && _value == value; }
        bool isKnownNone() const { return _known && !_value; }
        void set(std::optional<QString> value)
        {
            _known = true;
            _value = std::move(value);
        }
        // After a failed send: the page may or may not show it, so the next call sends again.
        void forgetIf(const std::optional<QString>& sent)
        {
            if (matches(sent))
                _known = false;
        }
        void forget() { _known = false; }

    private:
        bool _known = false;
        std::optional<QString> _value;
    };

    void onModelChanged();
    void ensurePage(const QString& proxyBase);
    QCoro::Task<> loadPage(QString proxyBase);
    void onStyleLoadTimeout(quint64 loadId);
    // The map of the current page cannot start: says why on the cover and loads again later.
    void onStartFailed(const QString& reason, const QString& detail);
    void scheduleRetry();
    void placeFailure();
    QCoro::Task<> onStyleLoaded();
    QCoro::Task<> syncScaleUnit();
    QString scaleUnitScript() const;
    void panByKeyboard(int dx, int dy);
    void handleLongPress(GeoPoint point);
    void setPageReady(bool ready);
    // Sends a script whose effect is remembered in `cache` under `key`; a failure forgets it.
    QCoro::Task<> sendCached(QString script, SentValue* cache, std::optional<QString> key);
    QCoro::Task<> send(QString script);
    // Queues a live feature's statement and makes sure a batch will go.
    void putLiveFeature(const QString& key, QString statement, bool ownPosition = false);
    void sendLiveFeatures();

    MapWebHost* _host;
    PageBuilder _pageBuilder;
    const Clock& _clock;
    TimerSource& _timers;
    QWidget* _cover;
    StyledText* _failure;

    QString _loadedProxyBase;
    bool _pageReady = false;
    SentValue _lastRasterKey;
    SentValue _lastContoursKey;
    SentValue _lastOverlayContoursKey;
    SentValue _lastCurrentsTemplate;
    QPointer<MapContainerModel> _mapModel;
    QPointer<SettingsViewModel> _settings;
    QMetaObject::Connection _modelConnection;
    QMetaObject::Connection _settingsConnection;
    std::optional<qint64> _lastLongPressAtMicros;

    bool _pageCheckPending = false;
    // Every page load gets a number; the style time-out of an older load does nothing.
    quint64 _loadId = 0;
    TimerSource::TimerId _styleTimer = 0;
    LiveFeatureBatch _liveFeatures;
    bool _liveFeaturesScheduled = false;
    TimerSource::TimerId _liveFeaturesTimer = 0;
    TimerSource::TimerId _retryTimer = 0;
    std::chrono::milliseconds _retryDelay = kFirstRetryDelay;
    // The last reason logged as a warning; the same reason again goes to the debug log.
    QString _loggedFailure;
};
