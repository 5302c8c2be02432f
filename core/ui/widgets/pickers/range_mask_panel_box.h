#pragma once

#include <QWidget>

// The content box of a range-mask editor: black at 90 % with corners of 5 units; its children are
// the editor's controls.
class RangeMaskPanelBox : public QWidget {
    Q_OBJECT
public:
    explicit RangeMaskPanelBox(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
