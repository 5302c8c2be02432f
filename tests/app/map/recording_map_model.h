/*
 * Turns calls made on the map model into an ordered text log that a test can compare as plain
 * strings. The overridden event handlers append a line to one shared list and do no map work,
 * while the surface and proxy base accessors leave no entry. Numbers go through one formatting
 * helper, so expected lines must use its spelling.
 */
#pragma once

#include "app/map/map_container_model.h"
#include "core/utils/number_text.h"

#include <QStringList>

// A map model that records each call as one line of text ("camera -70.5 41.2 ...") and lets
// the test set its proxy base.
class RecordingMapModel final : public MapContainerModel {
    Q_OBJECT
public:
    QString proxyBaseUrl() const override { return base; }
    MapSurface* surface() const override { return _surface; }
    void setSurface(MapSurface* surface) override { _surface = surface; }

    QCoro::Task<> onDesktopMapReady() override
    {
        calls << QStringLiteral("ready");
        // Makes the body a coroutine, which is how it yields the Task the caller can await.
        co_return;
    }
    void flushUserLocation() override { calls << QStringLiteral("flushUserLocation"); }
    void onDesktopCameraChanged(const DesktopCamera& c) override
    {
        // Ten fields follow the word, longitude before latitude in each pair: centre, zoom,
        // bearing, pitch, south-west corner, north-east corner, then land or sea.
        calls << QStringLiteral("camera ")
                     + QStringList{n(c.center.lon),    n(c.center.lat),
                                   n(c.zoom),          n(c.bearing),
                                   n(c.pitch),         n(c.southWest.lon),
                                   n(c.southWest.lat), n(c.northEast.lon),
                                   n(c.northEast.lat), c.overLand ? "land" : "sea"}
                           .join(QLatin1Char(' '));
    }
    void onDesktopHover(QPointF p, GeoPoint g, bool overLand) override
    {
        calls << QStringLiteral("hover ")
                     + QStringList{n(p.x()), n(p.y()), n(g.lon), n(g.lat), overLand ? "land" : "sea"}.join(
                         QLatin1Char(' '));
    }
    void onDesktopHoverEnded() override { calls << QStringLiteral("hoverEnd"); }
    QCoro::Task<> handleMapTapAt(GeoPoint g) override
    {
        calls << QStringLiteral("tap ") + n(g.lon) + QLatin1Char(' ') + n(g.lat);
        co_return;
    }
    QCoro::Task<> handleMapLongPressAt(GeoPoint g) override
    {
        calls << QStringLiteral("longPress ") + n(g.lon) + QLatin1Char(' ') + n(g.lat);
        co_return;
    }
    void onDesktopMapIdle() override { calls << QStringLiteral("idle"); }
    void onDesktopOverlayHover(QPointF p) override
    {
        calls << QStringLiteral("overlayHover ") + n(p.x()) + QLatin1Char(' ') + n(p.y());
    }

    void setBase(const QString& value)
    {
        // Stored before the signal, so a directly connected slot reads the new base; setting an
        // equal value still emits.
        base = value;
        emit changed();
    }

    QString base;
    QStringList calls;

private:
    static QString n(double v) { return NumberText::plain(v); }
    // Null until setSurface() is called, and not deleted here.
    MapSurface* _surface = nullptr;
};
