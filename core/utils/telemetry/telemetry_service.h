#pragma once

#include "core/utils/geo/geo_point.h"
#include "core/utils/telemetry/package_info.h"
#include "core/utils/telemetry/telemetry_attribute.h"
#include "core/utils/telemetry/tracer.h"
#include "core/utils/telemetry/tracked_error.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

class Clock;
class SpanProcessor;

// Inputs of the "instruments.connect" span. `outcome` is "skipped_same", "connected",
// "listening", "disconnected", "error" or "invalid_endpoint".
struct InstrumentsConnectEvent {
    QString transport; // "tcp", "udp" or "serial"
    QString outcome;
    qint64 durationMs = 0;
    int port = 0;                 // left out unless above 0
    std::optional<int> baudRate;  // serial only; left out unless above 0
    QString hostKind;             // TelemetryService::hostKind of the host; left out when empty
    std::optional<QString> error; // clipped to 512 characters; left out when empty
};

// Inputs of the "instruments.link_status" span; statuses are "disconnected", "connecting",
// "connected" or "error".
struct InstrumentsLinkStatusEvent {
    QString transport;
    QString status;
    QString previousStatus;
    int port = 0;
    QString hostKind;
};

// Inputs of the "instruments.scan" span; `outcome` is "success", "empty", "cancelled" or "error".
struct InstrumentsScanEvent {
    QString outcome;
    qint64 foundCount = 0;
    qint64 addedCount = 0;
    qint64 durationMs = 0;
    std::optional<QString> error;
};

// Inputs of the "instruments.source" span; `action` is "added", "updated" or "removed".
struct InstrumentsSourceEvent {
    QString action;
    QString transport;
    bool sourceEnabled = false;
    bool hasValidEndpoint = false;
    QStringList provides; // data kinds: "position", "heading", "speed", "ais"
    std::optional<bool> connectionChanged;
    int port = 0;
    std::optional<int> baudRate;
    QString hostKind;
};

// How telemetry starts; see TelemetryService::init.
struct TelemetryInit {
    // Times every span and the de-duplication windows; must outlive telemetry (until reset()).
    const Clock* clock = nullptr;
    // Receives every finished span after the global attributes processor: the batch processor
    // that feeds the exporter (or a test's recorder).
    std::shared_ptr<SpanProcessor> exportProcessor;
    // "app.version" and "app.build"; nothing leaves both out.
    std::optional<PackageInfo> package = PackageInfo::current();
};

// What the user does and what goes wrong, recorded as trace spans. Every area calls these static
// operations at the moment of the event; each event is one span started and ended at once.
//
// Until init() runs (and when no collector is configured, it is never run) telemetry is off:
// every operation returns at once and records nothing. Telemetry never interrupts the caller:
// the tracking operations do not throw. Safe to call from any thread.
class TelemetryService {
public:
    // The instrumentation scope and service name under which spans are recorded.
    static const QString kServiceName;

    // Sets the global attributes "locale", "os.name", "os.version", "device.form", then
    // "app.version" and "app.build" from the package information, and registers a tracer provider
    // whose processors are the global attributes processor and then `init.exportProcessor`.
    static void init(TelemetryInit init);
    // Unregisters the provider and forgets every global attribute and de-duplication time, so
    // telemetry is off again. The caller shuts the export processor down.
    static void reset();
    static bool isEnabled();

    // Adds or replaces a global attribute (copied onto every span as it starts).
    static void setGlobalAttribute(TelemetryAttribute attribute);
    static std::vector<TelemetryAttribute> globalAttributes();

    // The tracer of the global provider; a disabled tracer when telemetry is off. Any area may
    // start its own spans on it (for example the AIS snapshot spans).
    static Tracer tracer();

    // "annotation_saved" / "navigate_tapped": "lat", "lng" (doubles), "annotation_id",
    // "annotation_title".
    static void trackAnnotationSaved(const QString& annotationId, const QString& title, GeoPoint position);
    static void trackNavigateTapped(const QString& annotationId, const QString& title, GeoPoint position);
    // "fish_card_opened" with "fish_id".
    static void trackFishCardOpened(const QString& fishId);
    // "faq_item_opened" with "faq_id" (the item's question message key).
    static void trackFaqItemOpened(const QString& faqId);
    // "layer selected" with "data_type" and "instrument"; the bathymetry-only view sends
    // "Bathymetry Only" for both.
    static void trackLayerSelected(const QString& dataType, const QString& instrument);
    // "review_prompted" with "review.source" and "review.probability" (double); status OK.
    static void trackReviewPrompted(const QString& source, double probability);

    // "app_exception" with "exception.type", "exception.message", "exception.source" and, when a
    // stack trace is given, "exception.stacktrace" (its first 4,096 characters). The same type and
    // message within 10 seconds of its last sending is dropped (a dropped repeat does not move
    // that time).
    static void trackException(const TrackedError& error, const std::optional<QString>& stackTrace, const QString& source);
    static void trackException(const std::exception_ptr& error, const std::optional<QString>& stackTrace, const QString& source);

    static void trackInstrumentsConnect(const InstrumentsConnectEvent& event);
    // Nothing for the new status "connecting", nor for a transport, status and previous status
    // sent less than 2 seconds ago.
    static void trackInstrumentsLinkStatus(const InstrumentsLinkStatusEvent& event);
    static void trackInstrumentsRetry(qint64 delayMs, qint64 failedCount, qint64 sourceCount);
    static void trackInstrumentsScan(const InstrumentsScanEvent& event);
    static void trackInstrumentsSource(const InstrumentsSourceEvent& event);
    static void trackInstrumentsEnabled(qint64 connectableCount, qint64 sourceCount);

    // The host of an instrument source as "none", "loopback", "hostname", "private" or "public".
    static QString hostKind(const QString& host);
    // The first 512 characters of a longer text (never splitting a surrogate pair); a shorter
    // text unchanged.
    static QString clip(const QString& text);

    // The name the running operating system goes by ("linux", "windows", "macos", ...).
    static QString operatingSystemName();
};
