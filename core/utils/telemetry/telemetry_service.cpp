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

// Everything telemetry keeps between calls. The time map is never pruned: it grows by one entry
// per distinct key, and the keys come from a small set of error and status texts.
struct State {
    QMutex mutex;
    std::shared_ptr<TracerProvider> provider;
    std::shared_ptr<GlobalAttributesSpanProcessor> globals;
    const Clock* clock = nullptr;
    Tracer tracer;
    QHash<QString, qint64> recentKeys;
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

void setAttribute(Span& span, const QString& key, const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        span.setAttribute(key, value.toBool());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        span.setAttribute(key, value.toDouble());
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        span.setAttribute(key, value.toLongLong());
        break;
    default:
        span.setAttribute(key, value.toString());
        break;
    }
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
    s.recentKeys.clear();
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
    s.recentKeys.clear();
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

void TelemetryService::record(const QString& name, const TelemetryAttributes& attributes, const SpanStatus& status)
{
    Span span = currentTracer().startSpan(name);
    if (!span.isRecording())
        return;
    for (const auto& [key, value] : attributes)
        setAttribute(span, key, value);
    if (status.code != SpanStatusCode::Unset)
        span.setStatus(status.code, status.description);
    span.end();
}

bool TelemetryService::passesRepeatWindow(const QString& key, qint64 windowMicros)
{
    State& s = state();
    QMutexLocker lock(&s.mutex);
    if (!s.clock)
        return false;
    const qint64 now = s.clock->nowMicros();
    const auto it = s.recentKeys.constFind(key);
    if (it != s.recentKeys.constEnd() && now - *it < windowMicros)
        return false;
    s.recentKeys.insert(key, now);
    return true;
}

void TelemetryService::trackException(const TrackedError& error, const std::optional<QString>& stackTrace,
                                      const QString& source)
{
    try {
        // The window never passes while telemetry is off, so nothing is recorded then.
        const QString name = QStringLiteral("app_exception");
        if (!passesRepeatWindow(name + QLatin1Char(':') + error.type + QLatin1Char(':') + error.message,
                                kExceptionRepeatWindowMicros))
            return;
        TelemetryAttributes attributes{
            {QStringLiteral("exception.type"), error.type},
            {QStringLiteral("exception.message"), error.message},
            {QStringLiteral("exception.source"), source},
        };
        if (stackTrace)
            attributes.append({QStringLiteral("exception.stacktrace"), truncated(*stackTrace, kStackTraceLength)});
        record(name, attributes);
    } catch (...) {
        // Reporting an error must never raise another.
    }
}

void TelemetryService::trackException(const std::exception_ptr& error, const std::optional<QString>& stackTrace,
                                      const QString& source)
{
    try {
        trackException(TrackedError::from(error), stackTrace, source);
    } catch (...) {
    }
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
