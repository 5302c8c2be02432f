#pragma once

#include <QPointF>
#include <QWidget>

#include <optional>

// Wraps the map screen's stack (its one child, which fills it) and reports every pointer
// position over the views laid over the map, with or without a button held, to the map model
// found in the service scope above (MapContainerModel::onDesktopOverlayHover), in its own
// coordinates, which are the map area's. It takes no part in hit testing: every event still
// reaches the control under the pointer. Positions over the web view itself are not reported:
// the page reports those.
class DesktopMapHoverScope final : public QWidget {
    Q_OBJECT
public:
    explicit DesktopMapHoverScope(QWidget* child, QWidget* parent = nullptr);
    ~DesktopMapHoverScope() override;

    QWidget* child() const { return _child; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool isOverlay(const QWidget* widget) const;

    QWidget* _child;
    // Where the last reported move was, in global coordinates.
    std::optional<QPointF> _lastReported;
};
