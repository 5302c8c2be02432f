#pragma once

#include <QWidget>

#include <optional>

// The header of a bottom sheet: at its natural height until measured, then pinned at exactly
// `height` (the measured height plus the allowance) on a paper background, while the body
// scrolls beneath it.
class DynamicStickyHeader : public QWidget {
    Q_OBJECT
public:
    explicit DynamicStickyHeader(QWidget* child, QWidget* parent = nullptr);

    QWidget* child() const { return _child; }
    void setPinnedHeight(std::optional<double> height);
    std::optional<double> pinnedHeight() const { return _height; }
    // The child's own height for a width (what is measured).
    int naturalHeight(int width) const;
    // The header's height for a width: pinned when known, else natural.
    int heightFor(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* _child;
    std::optional<double> _height;
};
