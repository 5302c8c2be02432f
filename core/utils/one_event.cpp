#include "core/utils/one_event.h"

#include <qcoro/qcorosignal.h>

OneEvent::OneEvent() : _notifier(new OneEventNotifier) {}

OneEvent::~OneEvent() = default;

void OneEvent::fire()
{
    if (_fired)
        return;
    _fired = true;
    emit _notifier->happened();
}

QCoro::Task<> OneEvent::wait()
{
    if (_fired)
        co_return;
    co_await qCoro(_notifier.get(), &OneEventNotifier::happened);
}
