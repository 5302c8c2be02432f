#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class SettingsButton;
class WindowOverlay;

// One entry of a settings drop-down menu.
struct SettingsMenuOption {
    QVariant value;
    QString label;
};

// A drop-down button of the settings rows: a SettingsButton in its drop-down style (fixed
// width, label cut with an ellipsis, chevron turned while the menu shows) that opens a menu of
// the options under itself, of(4) lower, at least as wide as the button once the button has
// been measured. The menu opens only while enabled and not busy (the button is then dimmed).
// Choosing an option, the selected one too, calls the change callback with its value.
class SettingsMenuButton : public QWidget {
    Q_OBJECT
public:
    SettingsMenuButton(const QString& label, QList<SettingsMenuOption> options,
                       std::function<void(const QVariant&)> onChanged, QVariant selected, bool isEnabled, bool isBusy,
                       QWidget* parent = nullptr);
    ~SettingsMenuButton() override;

    void setLabel(const QString& label);
    // Grow the button to its whole label instead of cutting it (SettingsButton::setFitsLabel).
    void setFitsLabel(bool fits);
    void setState(bool isEnabled, bool isBusy);
    void setSelected(const QVariant& selected);

    SettingsButton* button() const { return _button; }
    bool isMenuOpen() const { return _menuOpen; }
    // The button's width as last measured after a frame; none before the first measurement.
    std::optional<int> measuredButtonWidth() const { return _measuredWidth; }
    // The open menu's panel (its items are its children, in order), or nullptr.
    QWidget* menuPanel() const;

    // What a tap on the button does.
    void openMenu();
    // Dismisses an open menu without a choice.
    void closeMenu();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void measureButtonLater();
    void measureButton();
    void setMenuOpen(bool open);
    void choose(const QVariant& value);
    bool canOpen() const { return _enabled && !_busy; }

    QString _label;
    QList<SettingsMenuOption> _options;
    std::function<void(const QVariant&)> _onChanged;
    QVariant _selected;
    bool _enabled;
    bool _busy;
    SettingsButton* _button;
    std::optional<int> _measuredWidth;
    bool _menuOpen = false;
    QPointer<WindowOverlay> _overlay;
};
