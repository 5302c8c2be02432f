#pragma once

#include "core/ui/widgets/sheets/dismissible_sheet_logic.h"
#include "core/ui/widgets/sheets/sheet_extent.h"

#include <QEasingCurve>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

class DynamicStickyHeader;
class OneEvent;
class QVariantAnimation;
class SheetContainer;

// The draggable details panel of the map. It rises from the bottom-right corner of its area
// (at most of(500) wide) to show a header pinned above a scrolling body; the user drags it
// between 0.05 of the area's height and `maxSize` (a drag resizes it first and scrolls the
// body only at the maximum; a fling carries on); it closes when dragged down to the close
// threshold, when the user taps anywhere outside it, or when the owner sets
// `dismissRequested`. It calls `onDismiss` once when it has closed; the owner then removes it.
// After `onDismiss` it calls `onClosedByUser` (the owner asks for an application review there)
// when the close counts as the user's: always after a close by drag, and after a requested or
// outside-tap close only when the sheet had finished opening; never when it closed before it
// could animate (no area or hidden) or was removed while closing.
//
// Opening: after its first frame the header is measured and the size animates over 400 ms
// (ease-out cubic) to the header's height, or to `previewSize` when `openToPreview`; then the
// sheet counts as open and awaits `onOpened`. A drag that interrupts the opening or closing
// animation holds the step that waited for it until the drag ends, so the sheet never closes
// while it is being dragged open, and a sheet dragged during its opening still becomes open.
class DismissibleBottomSheet : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QWidget* header = nullptr;
        QList<QWidget*> slivers;
        std::function<void()> onDismiss;
        std::function<void()> onClosedByUser;
        std::function<QCoro::Task<>()> onOpened;
        double maxSize = 0.6;
        bool keyboardAware = false;
        bool openToPreview = false;
        double previewSize = 0.45;
        bool dismissRequested = false;
    };

    // Placed in `area` (normally the map area), anchored to its bottom-right corner.
    DismissibleBottomSheet(Options options, QWidget* area);
    ~DismissibleBottomSheet() override;

    // Takes the sheet out at once (hidden, its callbacks dropped, waiting steps stopped) and
    // deletes it once control is back in the event loop: for an owner that removes the sheet
    // while a call of it may still be running (a tap on a control inside it that ends in the
    // owner's rebuild). Deleting the sheet at once would free the control under its own call.
    void closeLater();

    // The owner's rebuild with new fields.
    void setOpenToPreview(bool openToPreview);
    void setDismissRequested(bool dismissRequested);
    void setMaxSize(double maxSize);

    double size() const { return _extent.size(); }
    double scrollOffset() const { return _extent.scrollOffset(); }
    const DismissibleSheetLogic& logic() const { return _logic; }
    DynamicStickyHeader* headerBox() const { return _header; }
    QWidget* content() const { return _content; }
    bool isDragging() const { return _dragging; }

    static constexpr int kOpenMs = 400;
    static constexpr int kCloseMs = 150;
    // Movement (logical pixels) after which a press on the panel becomes a drag, and within
    // which a press and release outside it still count as a tap.
    static constexpr double kDragSlop = 4;
    static constexpr double kTapSlop = 18;

    // Who is asked for an application review after a close: always after a close by drag,
    // and after a requested or outside-tap close only when the sheet had finished opening. The
    // application points it at its review service; called with "bottom_sheet_dismiss", after
    // `onDismiss`, without waiting. Unset: nothing is asked.
    static void setReviewRequest(std::function<void(const QString& source)> request);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> animateOpen();
    QCoro::Task<> animateToPreview();
    QCoro::Task<> dismissAnimated(bool wasOpened);
    void dismiss();
    void measureHeader();
    void sizeChanged();
    void callOnDismiss(bool byUser);
    // Stops everything that could still call back or draw: the event filter, the waiting
    // steps, the shadow.
    void shutDown();
    void keyboardStep();

    // Animates the size; answers true when it ran to its end, false when something stopped it.
    QCoro::Task<bool> animateSize(double target, int durationMs, QEasingCurve curve);
    void stopSizeAnimation();
    QCoro::Task<> waitForDragEnd();

    void setSize(double size);
    void place();
    void layOut();
    void startDrag(QWidget* pressed);
    void dragBy(double deltaDown);
    void endDrag();
    void fling(double velocityDown);
    bool handlesDragsFrom(const QWidget* widget) const;
    bool isInside(const QWidget* widget) const;
    bool isOutsideTapTarget(const QWidget* widget) const;

    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    Options _options;
    DismissibleSheetLogic _logic;
    SheetExtent _extent;
    QPointer<QWidget> _area;
    QPointer<QWidget> _shadow;
    SheetContainer* _container;
    DynamicStickyHeader* _header;
    QWidget* _viewport;
    QWidget* _content;
    QWidget* _bottomPadding;
    QVariantAnimation* _sizeAnimation;
    struct AnimationRun;
    std::shared_ptr<AnimationRun> _sizeRun;
    QVariantAnimation* _flingAnimation;
    bool _dismissCalled = false;

    // Pointer tracking.
    struct Sample {
        qint64 ms;
        double y;
    };
    bool _pressedInside = false;
    QPointer<QWidget> _pressTarget;
    QPointF _pressGlobal;
    QPointF _lastGlobal;
    bool _dragging = false;
    QList<Sample> _samples;
    std::shared_ptr<OneEvent> _dragEnd;
    bool _sendingCancel = false;
    bool _outsidePress = false;
    QPointF _outsidePressGlobal;
};
