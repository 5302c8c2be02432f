#include "tests/support/test_support.h"

#include <QHostAddress>
#include <QTcpServer>

#include <QThread>

#include <utility>

bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!predicate()) {
        if (deadline.hasExpired())
            return predicate();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::usleep(200);
    }
    return true;
}

namespace {

// Counts the events the application delivers on this thread while it is installed.
class DeliveredEvents : public QObject {
public:
    DeliveredEvents() { QCoreApplication::instance()->installEventFilter(this); }
    ~DeliveredEvents() override { QCoreApplication::instance()->removeEventFilter(this); }

    int take() { return std::exchange(_count, 0); }

protected:
    bool eventFilter(QObject*, QEvent*) override
    {
        ++_count;
        return false;
    }

private:
    int _count = 0;
};

} // namespace

bool drainPostedEvents(int maxRounds, std::chrono::milliseconds timeout)
{
    DeliveredEvents delivered;
    QDeadlineTimer deadline(timeout);
    for (int round = 0; round < maxRounds && !deadline.hasExpired(); ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (delivered.take() == 0)
            return true;
    }
    return false;
}

void processEventsFor(std::chrono::milliseconds duration)
{
    QDeadlineTimer deadline(duration);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(200);
    }
}

QString testSourceDir()
{
    return QStringLiteral(KELVARA_SOURCE_DIR);
}

quint16 closedLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
