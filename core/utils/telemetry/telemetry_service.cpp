#include "core/utils/telemetry/telemetry_service.h"

#include "core/utils/clock.h"
#include "core/utils/telemetry/global_attributes_span_processor.h"
#include "core/utils/telemetry/span_processor.h"
#include "core/utils/telemetry/tracer_provider.h"

#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QSysInfo>

const QString TelemetryService::kServiceName = QStringLiteral("kelvara");

namespace {

constexpr qsizetype kClipLength = 512;
constexpr qsizetype kStackTraceLength = 4096;
constexpr qint64 kExceptionRepeatWindowMicros = 10'000'000;
constexpr qint64 kLinkStatusRepeatWindowMicros = 2'000'000;

// Everything telemetry keeps between calls. The two time maps are never pruned: they grow by one
// entry per distinct key, and the keys come from a small set of error and status texts.
struct State {
    QMutex mutex;
    std::shared_ptr<TracerProvider> provider;
    std::shared_ptr<GlobalAttributesSpanProcessor> globals;
    const Clock* clock = nullptr;
    Tracer tracer;
    QHash<QString, qint64> recentExceptions;
    QHash<QString, qint64> recentLinkStatus;
};

State& state()
{
    static State s;
    return s;
}

Tracer currentTracer()
{
    State& s = state();
    QMutexLocker lock(&s.mutex);
    return s.tracer;
}

// True (and `now` stored for the key) unless the key was stored less than `window` ago. A clock
// that went back counts as within the window.
bool passesRepeatWindow(QHash<QString, qint64> State::*map, const QString& key, qint64 window)
{
    State& s = state();
    QMutexLocker lock(&s.mutex);
    if (!s.clock)
        return false;
    const qint64 now = s.clock->nowMicros();
    QHash<QString, qint64>& times = s.*map;
    const auto it = times.constFind(key);
    if (it != times.constEnd() && now - *it < window)
        return false;
    times.insert(key, now);
    return true;
}

QString truncated(const QString& text, qsizetype length)
{
    if (text.size() <= length)
        return text;
    // Cutting between the halves of a surrogate pair would leave half a character, which is not
    // valid UTF-8 on the wire.
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

bool parsesAsInteger(const QString& part, qint64& value)
{
    // An optional sign and decimal digits, as an integer parser reads them.
    qsizetype i = 0;
    if (i < part.size() && (part.at(i) == QLatin1Char('+') || part.at(i) == QLatin1Char('-')))
        ++i;
    if (i == part.size())
        return false;
    for (qsizetype j = i; j < part.size(); ++j) {
        if (part.at(j) < QLatin1Char('0') || part.at(j) > QLatin1Char('9'))
            return false;
    }
    bool ok = false;
    value = part.toLongLong(&ok, 10);
    return ok;
}

void trackAnnotation(const QString& spanName, const QString& annotationId, const QString& title, GeoPoint position)
{
    Span span = currentTracer().startSpan(spanName);
    span.setAttribute(QStringLiteral("lat"), position.lat);
    span.setAttribute(QStringLiteral("lng"), position.lon);
    span.setAttribute(QStringLiteral("annotation_id"), annotationId);
    span.setAttribute(QStringLiteral("annotation_title"), title);
    span.end();
}

} // namespace

void TelemetryService::init(TelemetryInit init)
{
    Q_ASSERT(init.clock);
    if (!init.clock)
        return;
    auto globals = std::make_shared<GlobalAttributesSpanProcessor>();
    globals->set({QStringLiteral("locale"), QLocale::system().name().replace(QLatin1Char('_'), QLatin1Char('-'))});
    globals->set({QStringLiteral("os.name"), operatingSystemName()});
    globals->set({QStringLiteral("os.version"),
                  QStringLiteral("%1 (kernel %2)").arg(QSysInfo::prettyProductName(), QSysInfo::kernelVersion())});
    globals->set({QStringLiteral("device.form"), QStringLiteral("desktop")});
    if (init.package) {
        globals->set({QStringLiteral("app.version"), init.package->version});
        if (!init.package->build.isEmpty())
            globals->set({QStringLiteral("app.build"), init.package->build});
    }

    std::vector<std::shared_ptr<SpanProcessor>> processors{globals};
    if (init.exportProcessor)
        processors.push_back(init.exportProcessor);
    auto provider = std::make_shared<TracerProvider>(*init.clock, std::move(processors));
    TracerProvider::setGlobal(provider);

    State& s = state();
    QMutexLocker lock(&s.mutex);
    s.clock = init.clock;
    s.globals = std::move(globals);
    s.tracer = provider->tracer(kServiceName);
    s.provider = std::move(provider);
    s.recentExceptions.clear();
    s.recentLinkStatus.clear();
}

void TelemetryService::reset()
{
    TracerProvider::setGlobal(nullptr);
    State& s = state();
    QMutexLocker lock(&s.mutex);
    s.provider.reset();
    s.globals.reset();
    s.tracer = Tracer();
    s.clock = nullptr;
    s.recentExceptions.clear();
    s.recentLinkStatus.clear();
}

bool TelemetryService::isEnabled()
{
    State& s = state();
    QMutexLocker lock(&s.mutex);
    return s.provider != nullptr;
}

void TelemetryService::setGlobalAttribute(TelemetryAttribute attribute)
{
    State& s = state();
    QMutexLocker lock(&s.mutex);
    if (s.globals)
        s.globals->set(std::move(attribute));
}

std::vector<TelemetryAttribute> TelemetryService::globalAttributes()
{
    State& s = state();
    QMutexLocker lock(&s.mutex);
    return s.globals ? s.globals->attributes() : std::vector<TelemetryAttribute>{};
}

Tracer TelemetryService::tracer()
{
    return currentTracer();
}

void TelemetryService::trackAnnotationSaved(const QString& annotationId, const QString& title, GeoPoint position)
{
    trackAnnotation(QStringLiteral("annotation_saved"), annotationId, title, position);
}

void TelemetryService::trackNavigateTapped(const QString& annotationId, const QString& title, GeoPoint position)
{
    trackAnnotation(QStringLiteral("navigate_tapped"), annotationId, title, position);
}

void TelemetryService::trackFishCardOpened(const QString& fishId)
{
    Span span = currentTracer().startSpan(QStringLiteral("fish_card_opened"));
    span.setAttribute(QStringLiteral("fish_id"), fishId);
    span.end();
}

void TelemetryService::trackFaqItemOpened(const QString& faqId)
{
    Span span = currentTracer().startSpan(QStringLiteral("faq_item_opened"));
    span.setAttribute(QStringLiteral("faq_id"), faqId);
    span.end();
}

void TelemetryService::trackLayerSelected(const QString& dataType, const QString& instrument)
{
    Span span = currentTracer().startSpan(QStringLiteral("layer selected"));
    span.setAttribute(QStringLiteral("data_type"), dataType);
    span.setAttribute(QStringLiteral("instrument"), instrument);
    span.end();
}

void TelemetryService::trackReviewPrompted(const QString& source, double probability)
{
    Span span = currentTracer().startSpan(QStringLiteral("review_prompted"));
    span.setAttribute(QStringLiteral("review.source"), source);
    span.setAttribute(QStringLiteral("review.probability"), probability);
    span.setStatus(SpanStatusCode::Ok);
    span.end();
}

void TelemetryService::trackException(const TrackedError& error, const std::optional<QString>& stackTrace, const QString& source)
{
    try {
        const Tracer tracer = currentTracer();
        if (!tracer.isEnabled())
            return;
        const QString key = error.type + QLatin1Char(':') + error.message;
        if (!passesRepeatWindow(&State::recentExceptions, key, kExceptionRepeatWindowMicros))
            return;
        Span span = tracer.startSpan(QStringLiteral("app_exception"));
        span.setAttribute(QStringLiteral("exception.type"), error.type);
        span.setAttribute(QStringLiteral("exception.message"), error.message);
        span.setAttribute(QStringLiteral("exception.source"), source);
        if (stackTrace)
            span.setAttribute(QStringLiteral("exception.stacktrace"), truncated(*stackTrace, kStackTraceLength));
        span.end();
    } catch (...) {
        // Reporting an error must never raise another.
    }
}

void TelemetryService::trackException(const std::exception_ptr& error, const std::optional<QString>& stackTrace, const QString& source)
{
    try {
        trackException(TrackedError::from(error), stackTrace, source);
    } catch (...) {
    }
}

void TelemetryService::trackInstrumentsConnect(const InstrumentsConnectEvent& event)
{
    Span span = currentTracer().startSpan(QStringLiteral("instruments.connect"));
    if (!span.isRecording())
        return;
    span.setAttribute(QStringLiteral("instruments.transport"), event.transport);
    span.setAttribute(QStringLiteral("instruments.outcome"), event.outcome);
    span.setAttribute(QStringLiteral("instruments.duration_ms"), event.durationMs);
    if (event.port > 0)
        span.setAttribute(QStringLiteral("instruments.port"), event.port);
    if (event.baudRate && *event.baudRate > 0)
        span.setAttribute(QStringLiteral("instruments.baud_rate"), *event.baudRate);
    if (!event.hostKind.isEmpty())
        span.setAttribute(QStringLiteral("instruments.host_kind"), event.hostKind);
    const bool hasError = event.error && !event.error->isEmpty();
    if (hasError)
        span.setAttribute(QStringLiteral("instruments.error"), clip(*event.error));
    if (event.outcome == QLatin1String("error") || event.outcome == QLatin1String("invalid_endpoint"))
        span.setStatus(SpanStatusCode::Error, hasError ? *event.error : event.outcome);
    else
        span.setStatus(SpanStatusCode::Ok);
    span.end();
}

void TelemetryService::trackInstrumentsLinkStatus(const InstrumentsLinkStatusEvent& event)
{
    if (event.status == QLatin1String("connecting") || !currentTracer().isEnabled())
        return;
    const QString key = event.transport + QLatin1Char(':') + event.status + QLatin1Char(':') + event.previousStatus;
    if (!passesRepeatWindow(&State::recentLinkStatus, key, kLinkStatusRepeatWindowMicros))
        return;
    Span span = currentTracer().startSpan(QStringLiteral("instruments.link_status"));
    span.setAttribute(QStringLiteral("instruments.transport"), event.transport);
    span.setAttribute(QStringLiteral("instruments.status"), event.status);
    span.setAttribute(QStringLiteral("instruments.previous_status"), event.previousStatus);
    if (event.port > 0)
        span.setAttribute(QStringLiteral("instruments.port"), event.port);
    if (!event.hostKind.isEmpty())
        span.setAttribute(QStringLiteral("instruments.host_kind"), event.hostKind);
    if (event.status == QLatin1String("error"))
        span.setStatus(SpanStatusCode::Error, QStringLiteral("error"));
    else
        span.setStatus(SpanStatusCode::Ok);
    span.end();
}

void TelemetryService::trackInstrumentsRetry(qint64 delayMs, qint64 failedCount, qint64 sourceCount)
{
    Span span = currentTracer().startSpan(QStringLiteral("instruments.retry"));
    span.setAttribute(QStringLiteral("instruments.source_count"), sourceCount);
    span.setAttribute(QStringLiteral("instruments.failed_count"), failedCount);
    span.setAttribute(QStringLiteral("instruments.delay_ms"), delayMs);
    span.setStatus(SpanStatusCode::Ok);
    span.end();
}

void TelemetryService::trackInstrumentsScan(const InstrumentsScanEvent& event)
{
    Span span = currentTracer().startSpan(QStringLiteral("instruments.scan"));
    if (!span.isRecording())
        return;
    span.setAttribute(QStringLiteral("instruments.outcome"), event.outcome);
    span.setAttribute(QStringLiteral("instruments.found_count"), event.foundCount);
    span.setAttribute(QStringLiteral("instruments.added_count"), event.addedCount);
    span.setAttribute(QStringLiteral("instruments.duration_ms"), event.durationMs);
    const bool hasError = event.error && !event.error->isEmpty();
    if (hasError) {
        span.setAttribute(QStringLiteral("instruments.error"), clip(*event.error));
        // The status keeps the whole text; only the attribute is clipped.
        span.setStatus(SpanStatusCode::Error, *event.error);
    } else if (event.outcome == QLatin1String("error")) {
        span.setStatus(SpanStatusCode::Error, QStringLiteral("error"));
    } else {
        span.setStatus(SpanStatusCode::Ok);
    }
    span.end();
}

void TelemetryService::trackInstrumentsSource(const InstrumentsSourceEvent& event)
{
    Span span = currentTracer().startSpan(QStringLiteral("instruments.source"));
    if (!span.isRecording())
        return;
    span.setAttribute(QStringLiteral("instruments.action"), event.action);
    span.setAttribute(QStringLiteral("instruments.transport"), event.transport);
    span.setAttribute(QStringLiteral("instruments.source_enabled"), event.sourceEnabled);
    span.setAttribute(QStringLiteral("instruments.has_valid_endpoint"), event.hasValidEndpoint);
    span.setAttribute(QStringLiteral("instruments.provides"), event.provides.join(QLatin1Char(',')));
    if (event.connectionChanged)
        span.setAttribute(QStringLiteral("instruments.connection_changed"), *event.connectionChanged);
    if (event.port > 0)
        span.setAttribute(QStringLiteral("instruments.port"), event.port);
    if (event.baudRate && *event.baudRate > 0)
        span.setAttribute(QStringLiteral("instruments.baud_rate"), *event.baudRate);
    if (!event.hostKind.isEmpty())
        span.setAttribute(QStringLiteral("instruments.host_kind"), event.hostKind);
    span.setStatus(SpanStatusCode::Ok);
    span.end();
}

void TelemetryService::trackInstrumentsEnabled(qint64 connectableCount, qint64 sourceCount)
{
    Span span = currentTracer().startSpan(QStringLiteral("instruments.enabled"));
    span.setAttribute(QStringLiteral("instruments.enabled"), true);
    span.setAttribute(QStringLiteral("instruments.source_count"), sourceCount);
    span.setAttribute(QStringLiteral("instruments.connectable_count"), connectableCount);
    span.setStatus(SpanStatusCode::Ok);
    span.end();
}

QString TelemetryService::hostKind(const QString& host)
{
    const QString h = host.trimmed().toLower();
    if (h.isEmpty())
        return QStringLiteral("none");
    if (h == QLatin1String("localhost") || h == QLatin1String("127.0.0.1") || h == QLatin1String("::1"))
        return QStringLiteral("loopback");
    const QStringList parts = h.split(QLatin1Char('.'));
    qint64 numbers[4] = {};
    if (parts.size() != 4)
        return QStringLiteral("hostname");
    for (int i = 0; i < 4; ++i) {
        if (!parsesAsInteger(parts.at(i), numbers[i]))
            return QStringLiteral("hostname");
    }
    // The parts are not checked against 0..255: only the private ranges' prefixes matter.
    const qint64 a = numbers[0];
    const qint64 b = numbers[1];
    if (a == 10 || (a == 192 && b == 168) || (a == 172 && b >= 16 && b <= 31))
        return QStringLiteral("private");
    return QStringLiteral("public");
}

QString TelemetryService::clip(const QString& text)
{
    return truncated(text, kClipLength);
}

QString TelemetryService::operatingSystemName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    return QSysInfo::kernelType();
#endif
}
