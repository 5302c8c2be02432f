// The application object's error hook, with a real event loop: an exception thrown by an event
// handler is reported once with the source "qt", and the loop goes on to deliver the next event.
// A program of its own, as the hook is the application object itself.
#include "core/utils/telemetry/guarded_application.h"

#include "tests/core/utils/telemetry/recorded_spans.h"

#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <stdexcept>

namespace {

class ThrowingReceiver : public QObject {
public:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User)
            throw std::runtime_error("handler failed");
        return QObject::event(event);
    }
};

int fail(const char* what)
{
    std::fprintf(stderr, "FAILED: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    GuardedApplication app(argc, argv);
    RecordedTelemetry telemetry;

    ThrowingReceiver receiver;
    receiver.setObjectName(QStringLiteral("nmeaLink"));
    bool nextEventDelivered = false;
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    // Queued behind the throwing event: runs only if the loop survived it.
    QTimer::singleShot(0, &app, [&] {
        nextEventDelivered = true;
        QCoreApplication::quit();
    });
    // The whole check is bounded.
    QTimer::singleShot(10'000, &app, [] { QCoreApplication::exit(2); });
    if (QCoreApplication::exec() != 0)
        return fail("the event loop did not come back within 10 s");
    if (!nextEventDelivered)
        return fail("the next event was not delivered");

    const std::vector<SpanRecord> spans = telemetry.spans();
    if (spans.size() != 1 || spans[0].name != QLatin1String("app_exception"))
        return fail("expected one app_exception span");
    const std::vector<TelemetryAttribute> expected{
        {QStringLiteral("exception.type"), QStringLiteral("std::runtime_error")},
        {QStringLiteral("exception.message"), QStringLiteral("handler failed")},
        {QStringLiteral("exception.source"), QStringLiteral("qt")},
        {QStringLiteral("exception.stacktrace"), QStringLiteral("while delivering User to QObject \"nmeaLink\"")},
    };
    if (telemetry.eventAttributes(spans[0]) != expected) {
        for (const TelemetryAttribute& a : spans[0].attributes)
            std::fprintf(stderr, "  %s\n", qPrintable(a.key));
        return fail("the span's attributes differ");
    }
    std::printf("PASSED\n");
    return 0;
}
