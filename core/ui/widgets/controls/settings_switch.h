#pragma once

#include "core/ui/widgets/controls/tap_area.h"

#include <functional>

class QVariantAnimation;

// The on/off switch of the settings rows: the toolkit's switch with its active track in brand
// blue, drawn at the sizing rule's scale about its right-centre point. Without a change
// callback it is disabled. A tap asks for the other value; the owner sets it.
class SettingsSwitch : public TapArea {
    Q_OBJECT
public:
    SettingsSwitch(bool value, std::function<void(bool)> onChanged, QWidget* parent = nullptr);

    bool value() const { return _value; }
    void setValue(bool value);
    bool isInteractive() const { return static_cast<bool>(_onChanged); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _value;
    std::function<void(bool)> _onChanged;
    double _position; // 0 off … 1 on, animated
    QVariantAnimation* _animation;
};
