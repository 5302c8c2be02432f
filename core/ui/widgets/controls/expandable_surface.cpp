/*
 * Opens and closes a body by animating the fixed height of an area that clips it. setExpanded()
 * builds the content if needed, pins it at its full height, and moves the area from its present
 * height to the target. When the animation finishes, an open body is released to follow its layout
 * and a closed one is hidden. The pinned heights and the top alignment therefore belong to the
 * moving phase, and each new run has to set them again.
 */
#include "core/ui/widgets/controls/expandable_surface.h"

#include "core/ui/widgets/controls/expand_chevron.h"
#include "core/ui/widgets/controls/tap_area.h"
#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/curves.h"

#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace {

// The header: reacts to taps with a light highlight while hovered or pressed.
class SurfaceHeader final : public TapArea {
public:
    using TapArea::TapArea;

protected:
    void paintEvent(QPaintEvent*) override
    {
        // At rest nothing is painted, so whatever lies behind shows through. A press outranks
        // hovering, with alpha 26 against 10.
        if (!isPressed() && !isHovered())
            return;
        QPainter painter(this);
        painter.fillRect(rect(), AppPalette::withAlpha(AppPalette::kInk, isPressed() ? 26 : 10));
    }
};

} // namespace

ExpandableSurface::ExpandableSurface(bool expanded, HeaderBuilder headerBuilder, BodyBuilder bodyBuilder,
                                     QMarginsF headerPadding, DividerBuilder divider, QWidget* parent)
    : QWidget(parent)
    , _expanded(expanded)
    , _bodyBuilder(std::move(bodyBuilder))
    , _dividerBuilder(std::move(divider))
    , _animation(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new SurfaceHeader(this);
    _header = header;
    auto* headerLayout = new QVBoxLayout(_header);
    headerLayout->setContentsMargins(static_cast<int>(std::lround(headerPadding.left())),
                                     static_cast<int>(std::lround(headerPadding.top())),
                                     static_cast<int>(std::lround(headerPadding.right())),
                                     static_cast<int>(std::lround(headerPadding.bottom())));
    _chevron = new ExpandChevron(expanded, std::nullopt, std::nullopt, this);
    // The builder must be set and must return a widget, as its result is used at once; the body
    // and divider builders may be empty.
    QWidget* headerView = headerBuilder(_chevron);
    // This covers the view's children as well, so a press anywhere on it reaches the header, and a
    // control placed inside it gets no clicks.
    headerView->setAttribute(Qt::WA_TransparentForMouseEvents);
    headerLayout->addWidget(headerView);
    _header->setOnTap([this] { emit toggled(); });
    column->addWidget(_header);

    _bodyArea = new QWidget(this);
    auto* bodyLayout = new QVBoxLayout(_bodyArea);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    bodyLayout->setAlignment(Qt::AlignTop);
    column->addWidget(_bodyArea);

    _animation->setDuration(200);
    _animation->setEasingCurve(Curves::easeInOut());
    connect(_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { _bodyArea->setFixedHeight(v.toInt()); });
    // Stopping midway does not emit finished, so a reversal neither hides the content nor releases
    // the heights too early.
    connect(_animation, &QVariantAnimation::finished, this, [this] {
        if (_expanded) {
            // Open: the body follows its content from now on, as high as its lines need at
            // the width it is given (a top-aligned layout would hold it at its one-line hint).
            _bodyArea->setMinimumHeight(0);
            _bodyArea->setMaximumHeight(QWIDGETSIZE_MAX);
            if (_bodyContent) {
                _bodyContent->setMinimumHeight(0);
                _bodyContent->setMaximumHeight(QWIDGETSIZE_MAX);
            }
            _bodyArea->layout()->setAlignment(Qt::Alignment());
        } else if (_bodyContent) {
            // Hiding keeps the body's controls out of the Tab order, which a height of 0 alone
            // would not do.
            _bodyContent->hide();
        }
    });

    // The first state is applied without animation, and a collapsed surface does not build its
    // content yet.
    if (expanded) {
        ensureBody();
        _bodyContent->show();
    } else {
        _bodyArea->setFixedHeight(0);
    }
}

void ExpandableSurface::ensureBody()
{
    // Built once and then kept: closing only hides the content, so the builders do not run again
    // and the body keeps its state.
    if (_bodyContent)
        return;
    _bodyContent = new QWidget(_bodyArea);
    auto* layout = new QVBoxLayout(_bodyContent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (_dividerBuilder)
        layout->addWidget(_dividerBuilder());
    if (_bodyBuilder)
        layout->addWidget(_bodyBuilder());
    _bodyArea->layout()->addWidget(_bodyContent);
}

int ExpandableSurface::expandedBodyHeight() const
{
    if (!_bodyContent)
        return 0;
    const int w = _bodyArea->width() > 0 ? _bodyArea->width() : width();
    // Wrapped text grows taller as it gets narrower, so the height is asked for at the real width
    // where the content supports that; otherwise the size hint decides.
    if (_bodyContent->hasHeightForWidth() && w > 0)
        return _bodyContent->heightForWidth(w);
    return _bodyContent->sizeHint().height();
}

void ExpandableSurface::setExpanded(bool expanded)
{
    if (expanded == _expanded)
        return;
    _expanded = expanded;
    _chevron->setExpanded(expanded);
    // Read before anything below changes the area. A 200-pixel body opens from 0 to 200; reversed
    // at 80, it runs from 80 to 0 while the content stays 200 high.
    const int from = _bodyArea->height();
    if (expanded) {
        ensureBody();
        _bodyContent->show();
    }
    _animation->stop();
    // Closing uses the height the content already has, so its lines do not move as the area
    // shrinks.
    const int full = expanded ? expandedBodyHeight() : _bodyContent ? _bodyContent->height() : 0;
    // While it moves, the body keeps its full height at the top of the clip.
    if (_bodyContent)
        _bodyContent->setFixedHeight(full);
    // The end of an opening clears this alignment, so it is restored before the area becomes
    // smaller than its content.
    _bodyArea->layout()->setAlignment(Qt::AlignTop);
    _animation->setStartValue(from);
    _animation->setEndValue(expanded ? full : 0);
    // An open area has been left free to grow, so it is held at its starting height before the
    // first step.
    _bodyArea->setFixedHeight(from);
    _animation->start();
}
