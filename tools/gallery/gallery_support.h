#pragma once

#include <QAbstractAnimation>
#include <QWidget>

#include <memory>

class QVBoxLayout;

// Moves every Qt animation by hand, so pictures show animations at their end without waiting.
class GalleryAnimationClock final : public QAnimationDriver {
public:
    GalleryAnimationClock() { install(); }
    ~GalleryAnimationClock() override { uninstall(); }
    qint64 elapsed() const override { return _now - _startedAt; }
    // Lets queued work and animations run for `ms` of animation time.
    void runFor(qint64 ms);

protected:
    void start() override
    {
        _startedAt = _now;
        QAnimationDriver::start();
    }

private:
    qint64 _now = 0;
    qint64 _startedAt = 0;
};

// A column of labelled samples on a page, with a small caption above each.
class SampleColumn {
public:
    SampleColumn(QWidget* page, int margin = 24, int spacing = 14);
    // A caption (monospaced, grey) and the sample under it.
    void add(const QString& caption, QWidget* sample);
    void addStretch();
    QWidget* widget() const { return _widget; }

private:
    QWidget* _widget;
    QVBoxLayout* _layout;
};

// A stand-in for the map: sea-blue with a few lighter contours, for samples drawn over the map.
class MapBackdrop : public QWidget {
public:
    explicit MapBackdrop(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A labelled caption view.
QWidget* caption(const QString& text, QWidget* parent = nullptr);
