#pragma once

#include <QScrollArea>

#include <optional>

// The right-hand pane of the wide split view: a scrolling column padded of(28), of(10),
// of(28), of(40) holding the title (page title style) and caption when given, then the child.
class WideSplitDetail : public QScrollArea {
    Q_OBJECT
public:
    WideSplitDetail(std::optional<QString> title, std::optional<QString> caption, QWidget* child,
                    QWidget* parent = nullptr);

    QWidget* child() const { return _child; }

private:
    QWidget* _child;
};
