#include "core/ui/widgets/layout/glass_header.h"

#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/box_shadow.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>

#include <cmath>

namespace {

constexpr double kSigma = 8;
// Set while a band renders what lies under it, so the rendering does not draw bands again.
bool gRenderingBackdrop = false;

} // namespace

GlassHeader::GlassHeader(double height, QWidget* stack) : QWidget(stack), _height(height)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    if (stack)
        stack->installEventFilter(this);
    place();
}

void GlassHeader::place()
{
    if (parentWidget())
        setGeometry(0, 0, parentWidget()->width(), static_cast<int>(std::ceil(_height)));
}

bool GlassHeader::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void GlassHeader::capture()
{
    _captureScheduled = false;
    QWidget* stack = parentWidget();
    if (!stack || !isVisible() || width() <= 0 || height() <= 0)
        return;
    // What lies under the band, with room around it so the blur does not fade at the edges.
    const int room = static_cast<int>(std::ceil(3 * kSigma));
    const QRect source = geometry().adjusted(-room, 0, room, room).intersected(stack->rect());
    const double dpr = devicePixelRatioF();
    QImage backdrop(source.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    backdrop.setDevicePixelRatio(dpr);
    backdrop.fill(QColor::fromRgba(AppPalette::kPaper));
    gRenderingBackdrop = true;
    stack->render(&backdrop, QPoint(), QRegion(source), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    gRenderingBackdrop = false;
    BoxShadow::blurImage(backdrop, kSigma * dpr);
    _backdrop = backdrop;
    _backdropRect = source;
    _ownUpdate = true;
    update();
}

void GlassHeader::paintEvent(QPaintEvent*)
{
    if (gRenderingBackdrop || width() <= 0 || height() <= 0)
        return;
    QPainter painter(this);
    if (!_backdrop.isNull())
        painter.drawImage(QRectF(QPointF(_backdropRect.topLeft() - pos()), QSizeF(_backdropRect.size())), _backdrop);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0.0, AppPalette::withAlpha(AppPalette::kPaper, 200));
    gradient.setColorAt(0.6, AppPalette::withAlpha(AppPalette::kPaper, 150));
    gradient.setColorAt(1.0, AppPalette::withAlpha(AppPalette::kPaper, 0));
    painter.fillRect(rect(), gradient);
    // Something under the band was repainted (or the band is new): capture it again, unless
    // this paint shows the capture just made.
    if (_ownUpdate) {
        _ownUpdate = false;
    } else if (!_captureScheduled) {
        _captureScheduled = true;
        QTimer::singleShot(0, this, &GlassHeader::capture);
    }
}
