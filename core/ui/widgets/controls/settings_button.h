#pragma once

#include "core/ui/widgets/controls/tap_area.h"
#include "core/ui/widgets/style/app_icons.h"

#include <optional>

class ExpandChevron;
class IconView;
class StyledText;

// The compact button of the settings rows: a tinted rounded surface (corners of(8), height
// of(36)) holding the icon alone, or a drop-down line (label and chevron, of(80) wide), or the
// label alone. Red when destructive, ink otherwise, or the colour given; dimmed and deaf to
// taps when disabled; a button without a tap action looks the same but ignores taps.
class SettingsButton : public TapArea {
    Q_OBJECT
public:
    struct Options {
        std::optional<QString> buttonLabel;
        AppIcon icon;
        bool isDisabled = false;
        bool isDestructive = false;
        bool isDropdown = false;
        bool isOpen = false;
        std::optional<QColor> color;
    };

    SettingsButton(Options options, std::function<void()> onTap, QWidget* parent = nullptr);

    const Options& options() const { return _options; }
    void setLabel(const QString& label);
    // A drop-down keeps its fixed width and cuts a longer label; one that fits its label (an
    // action's name rather than a chosen value) grows as wide as the label needs instead.
    void setFitsLabel(bool fits);
    void setOpen(bool open);
    void setDisabled(bool disabled);

    // Override, else destructive red, else ink.
    QColor baseColor() const;
    // The base colour at alpha 100 when disabled, else 255.
    QColor contentColor() const;
    // The base colour at alpha 10 when disabled, else 20.
    QColor fillColor() const;
    StyledText* labelText() const { return _label; }
    ExpandChevron* chevron() const { return _chevron; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void fitDropdownWidth(const QWidget* context);
    bool _fitsLabel = false;

    Options _options;
    StyledText* _label = nullptr;
    ExpandChevron* _chevron = nullptr;
    IconView* _iconView = nullptr;
};
