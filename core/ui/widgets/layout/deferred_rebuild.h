#pragma once

#include <QObject>

#include <functional>

class QLayout;
class QWidget;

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

    // What a rebuild starts with: takes every item out of `layout` (and of the layouts nested
    // in it) and deletes their views, except `keep`, which stays alive outside the layout.
    static void clear(QLayout* layout, const QWidget* keep = nullptr);

private:
    std::function<void()> _rebuild;
    bool _pending = false;
};
