#pragma once

#include <QWidget>

class StyledText;

// "EXPERIMENTAL PRE-RELEASE" on a translucent pill, centred near the bottom of the window: laid
// over the whole of `window` (it follows its size), above the safe area, 10 above the bottom
// edge and raised by 70 % of its own height. It takes no pointer input, so what lies under it
// stays usable.
class ExperimentalPreReleaseBanner final : public QWidget {
    Q_OBJECT
public:
    explicit ExperimentalPreReleaseBanner(QWidget* window);

    static QString text() { return QStringLiteral("EXPERIMENTAL PRE-RELEASE"); }
    // Where the pill lies, in the banner's coordinates.
    QRectF pillRect() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();

    StyledText* _label;
};
