#pragma once

#include <QList>
#include <QWidget>

#include <functional>

class ExpandableSurface;

// A card with a header line (title and an optional subtitle, styled by the caller) and a
// chevron, whose body of `children` opens and closes on a tap on the header. It starts closed
// and calls `onExpanded` each time it opens, never when it closes.
class ExpandableInfoCard : public QWidget {
    Q_OBJECT
public:
    ExpandableInfoCard(QWidget* title, QWidget* subtitle, QList<QWidget*> children, std::function<void()> onExpanded,
                       QWidget* parent = nullptr);

    bool isExpanded() const { return _expanded; }
    ExpandableSurface* surface() const { return _surface; }

private:
    void toggle();

    bool _expanded = false;
    std::function<void()> _onExpanded;
    ExpandableSurface* _surface;
};
