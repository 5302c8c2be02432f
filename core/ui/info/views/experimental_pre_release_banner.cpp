/*
 * Covers the window with a child widget that paints a pill and holds a label on it. place() runs
 * at construction and, through an event filter on the window, after a resize. The label's position
 * and the painted shape both come from pillRect(), so they stay together.
 */
#include "core/ui/info/views/experimental_pre_release_banner.h"

#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/info_text_style.h"
#include "core/ui/widgets/style/styled_text.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

ExperimentalPreReleaseBanner::ExperimentalPreReleaseBanner(QWidget* window) : QWidget(window)
{
    setObjectName(QStringLiteral("ExperimentalPreReleaseBanner"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _label = new StyledText(text(), InfoTextStyle::of(window), this);
    _label->setWrap(false);
    _label->setAlignment(Qt::AlignCenter);
    _label->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(text());
    window->installEventFilter(this);
    place();
}

QRectF ExperimentalPreReleaseBanner::pillRect() const
{
    const QMarginsF padding = InfoTextStyle::pillPadding(this);
    const QSize label = _label->sizeHint();
    const double w = label.width() + padding.left() + padding.right();
    const double h = label.height() + padding.top() + padding.bottom();
    // With a height of 600, no inset, of(10) equal to 10 and h 30, the bottom is 600 - 10 - 21 =
    // 569.
    const double bottom = height() - AppScale::bottomSafeAreaInset(this) - AppScale::of(this, 10) - 0.7 * h;
    return QRectF((width() - w) / 2, bottom - h, w, h);
}

bool ExperimentalPreReleaseBanner::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void ExperimentalPreReleaseBanner::place()
{
    // Comes first because pillRect() reads the banner's own width and height.
    if (auto* window = parentWidget())
        setGeometry(window->rect());
    const QMarginsF padding = InfoTextStyle::pillPadding(this);
    _label->setGeometry(pillRect().marginsRemoved(padding).toRect());
    update();
}

void ExperimentalPreReleaseBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    InfoTextStyle::pillDecoration().paint(painter, pillRect());
}
