#pragma once

#include <QApplication>
#include <QString>

#include <exception>

// The application object whose event delivery reports what a handler throws: an exception that
// escapes an event handler is printed to the console as Qt prints its warnings, recorded by
// TelemetryService::trackException with the source "qt", and the event counts as not handled,
// so one faulty handler does not end the program.
class GuardedApplication : public QApplication {
    Q_OBJECT
public:
    using QApplication::QApplication;

    // The source word the reports carry.
    static const QString kErrorSource;

    bool notify(QObject* receiver, QEvent* event) override;

    // What notify() does with an escaped exception; answers false (not handled).
    static bool reportEscapedException(const std::exception_ptr& error, const QObject* receiver, const QEvent* event);
};
