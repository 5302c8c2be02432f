#include "gallery_support.h"

#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/styled_text.h"

#include <QCoreApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

void GalleryAnimationClock::runFor(qint64 ms)
{
    for (qint64 done = 0; done <= ms; done += 16) {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        _now += 16;
        advance();
    }
    QCoreApplication::processEvents();
}

QWidget* caption(const QString& text, QWidget* parent)
{
    TextStyle style;
    style.family = TextStyle::Family::mono;
    style.size = 11;
    style.color = QColor::fromRgba(AppPalette::kGrey);
    auto* label = new StyledText(text, style, parent);
    label->setWrap(false);
    return label;
}

SampleColumn::SampleColumn(QWidget* page, int margin, int spacing) : _widget(new QWidget(page))
{
    _layout = new QVBoxLayout(_widget);
    _layout->setContentsMargins(margin, margin, margin, margin);
    _layout->setSpacing(spacing);
}

void SampleColumn::add(const QString& text, QWidget* sample)
{
    auto* box = new QWidget(_widget);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(caption(text, box));
    sample->setParent(box);
    layout->addWidget(sample);
    _layout->addWidget(box);
}

void SampleColumn::addStretch()
{
    _layout->addStretch(1);
}

MapBackdrop::MapBackdrop(QWidget* parent) : QWidget(parent) {}

void MapBackdrop::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sea(0, 0, width(), height());
    sea.setColorAt(0, QColor(0x1d, 0x5c, 0x8f));
    sea.setColorAt(0.6, QColor(0x2f, 0x86, 0xb8));
    sea.setColorAt(1, QColor(0x7c, 0xc4, 0xd8));
    painter.fillRect(rect(), sea);
    painter.setPen(QPen(QColor(255, 255, 255, 60), 1.2));
    for (int i = 0; i < 9; ++i) {
        QPainterPath contour;
        const double y0 = height() * (i + 1) / 10.0;
        contour.moveTo(0, y0);
        for (int x = 0; x <= width(); x += 20)
            contour.lineTo(x, y0 + 14 * std::sin(x / 70.0 + i));
        painter.drawPath(contour);
    }
    // A stretch of coast.
    QPainterPath land;
    land.moveTo(0, 0);
    land.lineTo(width() * 0.32, 0);
    land.cubicTo(width() * 0.25, height() * 0.2, width() * 0.18, height() * 0.25, 0, height() * 0.38);
    land.closeSubpath();
    painter.fillPath(land, QColor(0xe8, 0xe4, 0xd8));
}
