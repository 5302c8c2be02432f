#pragma once

#include "core/utils/telemetry/package_info.h"
#include "core/utils/telemetry/span_status.h"
#include "core/utils/telemetry/telemetry_attribute.h"
#include "core/utils/telemetry/tracer.h"
#include "core/utils/telemetry/tracked_error.h"

#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

class Clock;
class SpanProcessor;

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

// What the user does and what goes wrong, recorded as trace spans. Each area names its own events
// and builds their attributes next to its code, and records each event through record() at the
// moment it happens: one span started and ended at once.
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

    // One span `name` started and ended now, with the global attributes and then `attributes` in
    // their order, ending with `status`. Records nothing while telemetry is off.
    static void record(const QString& name, const TelemetryAttributes& attributes, const SpanStatus& status = {});

    // True (and now remembered for `key`) unless `key` passed less than `windowMicros` ago; false
    // while telemetry is off. A clock that went back counts as within the window. Keys start with
    // the caller's span name, so that two events never share one; they are forgotten by init()
    // and reset().
    static bool passesRepeatWindow(const QString& key, qint64 windowMicros);

    // "app_exception" with "exception.type", "exception.message", "exception.source" and, when a
    // stack trace is given, "exception.stacktrace" (its first 4,096 characters). The same type and
    // message within 10 seconds of its last sending is dropped (a dropped repeat does not move
    // that time).
    static void trackException(const TrackedError& error, const std::optional<QString>& stackTrace,
                               const QString& source);
    static void trackException(const std::exception_ptr& error, const std::optional<QString>& stackTrace,
                               const QString& source);

    // The first 512 characters of a longer text (never splitting a surrogate pair); a shorter
    // text unchanged.
    static QString clip(const QString& text);

    // The name the running operating system goes by ("linux", "windows", "macos", ...).
    static QString operatingSystemName();
};
