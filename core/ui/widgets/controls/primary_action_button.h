#pragma once

#include "core/ui/widgets/controls/tap_area.h"
#include "core/ui/widgets/style/app_icons.h"

// The large blue action button of a sheet's action bar: brand blue, corners of(12), a light
// blue shadow, of(52) high, the label in white (of(15), weight 700) followed by the icon.
class PrimaryActionButton : public TapArea {
    Q_OBJECT
public:
    PrimaryActionButton(const QString& label, std::function<void()> onTap, AppIcon icon, QWidget* parent = nullptr);

    QString label() const { return _label; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _label;
    AppIcon _icon;
};
