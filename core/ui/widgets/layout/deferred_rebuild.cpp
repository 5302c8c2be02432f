/*
 * Queues a rebuild at most once at a time, and empties layouts for it.
 */
#include "core/ui/widgets/layout/deferred_rebuild.h"

#include <QLayout>
#include <QWidget>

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
            // Reset first, so a schedule() made during the rebuild queues another run.
            _pending = false;
            _rebuild();
        },
        Qt::QueuedConnection);
}

void DeferredRebuild::clear(QLayout* layout, const QWidget* keep)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Nested views must go first: deleting a layout item does not delete its widgets.
        if (QLayout* inner = item->layout())
            clear(inner, keep);
        if (item->widget() && item->widget() != keep)
            delete item->widget();
        delete item;
    }
}
