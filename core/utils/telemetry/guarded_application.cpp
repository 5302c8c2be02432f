#include "core/utils/telemetry/guarded_application.h"

#include "core/utils/log_categories.h"
#include "core/utils/telemetry/telemetry_service.h"

#include <QEvent>
#include <QMetaEnum>

const QString GuardedApplication::kErrorSource = QStringLiteral("qt");

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        return reportEscapedException(std::current_exception(), receiver, event);
    }
}

bool GuardedApplication::reportEscapedException(const std::exception_ptr& error, const QObject* receiver,
                                                const QEvent* event)
{
    const TrackedError tracked = TrackedError::from(error);
    // Where it escaped stands in for a stack trace, which C++ does not keep with an exception.
    QString where = QStringLiteral("while delivering an event");
    if (event) {
        const char* type = QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type());
        where = QStringLiteral("while delivering %1")
                    .arg(type ? QString::fromLatin1(type) : QString::number(event->type()));
    }
    if (receiver) {
        where += QStringLiteral(" to %1").arg(QString::fromLatin1(receiver->metaObject()->className()));
        if (!receiver->objectName().isEmpty())
            where += QStringLiteral(" \"%1\"").arg(receiver->objectName());
    }
    qCCritical(lcTelemetry).noquote() << "Exception escaped an event handler" << where << "-" << tracked.type
                                      << tracked.message;
    TelemetryService::trackException(tracked, where, kErrorSource);
    return false;
}
