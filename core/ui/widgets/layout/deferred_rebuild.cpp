#include "core/ui/widgets/layout/deferred_rebuild.h"

DeferredRebuild::DeferredRebuild(QObject* owner, std::function<void()> rebuild)
    : QObject(owner), _rebuild(std::move(rebuild))
{
}

void DeferredRebuild::schedule()
{
    if (_pending)
        return;
    _pending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            _pending = false;
            _rebuild();
        },
        Qt::QueuedConnection);
}
