#pragma once

#include <QWidget>

#include <functional>

class ExpandableSurface;

// A settings section that opens and closes: the title (settings label style) and a chevron
// as its header, the body below a divider. Closed when first shown unless `expanded` says
// otherwise (an owner that rebuilds it hands back the state it last reported); each header tap
// flips it.
class SettingsExpandable : public QWidget {
    Q_OBJECT
public:
    SettingsExpandable(const QString& title, std::function<QWidget*()> body, QWidget* parent = nullptr,
                       bool expanded = false);

    bool isExpanded() const { return _expanded; }
    ExpandableSurface* surface() const { return _surface; }

signals:
    // After each header tap, with the new state.
    void expandedChanged(bool expanded);

private:
    bool _expanded = false;
    ExpandableSurface* _surface;
};
