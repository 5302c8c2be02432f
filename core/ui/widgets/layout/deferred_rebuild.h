#pragma once

#include <QObject>

#include <functional>

// Runs a view's rebuild on the next turn of the event loop, once however often it was asked
// for. A view that rebuilds itself from a view model's notification cannot do so at once: the
// notification often comes from inside a tap on one of the views the rebuild would delete.
class DeferredRebuild final : public QObject {
    Q_OBJECT
public:
    // `rebuild` runs while `owner` (which owns this object) lives.
    DeferredRebuild(QObject* owner, std::function<void()> rebuild);

    void schedule();
    bool isPending() const { return _pending; }

private:
    std::function<void()> _rebuild;
    bool _pending = false;
};
