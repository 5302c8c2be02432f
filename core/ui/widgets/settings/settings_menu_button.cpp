/*
 * Shows a list of options in a WindowOverlay under a button and reports the chosen value through a
 * callback. A press runs openMenu, which builds the items afresh from the stored options, sizes
 * and places the panel, then presents the overlay. An item's tap goes to choose, which closes the
 * menu before calling back, while a barrier tap or escape goes straight to closeMenu. The open
 * flag, the overlay pointer and the last measured button width are the state these steps share.
 */
#include "core/ui/widgets/settings/settings_menu_button.h"

#include "core/ui/widgets/controls/settings_button.h"
#include "core/ui/widgets/controls/tap_area.h"
#include "core/ui/widgets/controls/window_overlay.h"
#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/box_decoration.h"
#include "core/ui/widgets/style/styled_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

int px(double v)
{
    return static_cast<int>(std::lround(v));
}

// Vertical padding of the menu list, as the toolkit's menus have (unscaled).
constexpr int kMenuVerticalPadding = 8;

// Used both to draw the items and to measure their labels in openMenu; a change made for one but
// not the other would make the panel too narrow or too wide.
TextStyle itemStyle(const QWidget* c)
{
    TextStyle s;
    s.size = AppScale::of(c, 14);
    s.weight = 600;
    s.height = 1.1;
    s.color = QColor::fromRgba(AppPalette::kInk);
    return s;
}

// One entry of the menu; highlighted when it is the selected value.
class MenuItem final : public TapArea {
public:
    MenuItem(const SettingsMenuOption& option, bool highlighted, std::function<void()> onTap, QWidget* parent)
        : TapArea(parent), _highlighted(highlighted)
    {
        setOnTap(std::move(onTap));
        const double across = AppScale::of(parent, 10);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(px(across), 0, px(across), 0);
        auto* text = new StyledText(option.label, itemStyle(parent), this);
        text->setWrap(false);
        text->setAlignment(Qt::AlignCenter);
        // Mouse events pass through the text to the item under it, which handles hover and tap.
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(text);
        setFixedHeight(px(AppScale::of(parent, 36)));
        setAccessibleName(option.label);
    }
    bool isHighlighted() const { return _highlighted; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The selection tint adds to the pointer tint, and pressed takes precedence over hovered:
        // a selected item has alpha 46 when pressed and 30 when hovered.
        int alpha = _highlighted ? 20 : 0;
        if (isPressed())
            alpha += 26;
        else if (isHovered())
            alpha += 10;
        if (alpha > 0)
            painter.fillRect(rect(), AppPalette::withAlpha(AppPalette::kInk, alpha));
    }

private:
    bool _highlighted;
};

// The menu's surface: card colour, corners of(10), a hairline border and a soft shadow.
class MenuPanel final : public QWidget {
public:
    explicit MenuPanel(QWidget* parent) : QWidget(parent)
    {
        // menuPanel() finds the panel by this name, so the two strings must match.
        setObjectName(QStringLiteral("SettingsMenuPanel"));
        setAttribute(Qt::WA_TranslucentBackground);
    }
    // Margin kept on each side of the card inside the widget, because a widget can't paint its
    // shadow outside its own rectangle. openMenu adds it to the size and subtracts it from the
    // position.
    static constexpr int kShadowRoom = 10;
    QRectF surface() const { return QRectF(rect()).adjusted(kShadowRoom, kShadowRoom, -kShadowRoom, -kShadowRoom); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        BoxDecoration d;
        d.color = QColor::fromRgba(AppPalette::kCardSurface);
        d.radii = CornerRadii::all(AppScale::of(this, 10));
        d.borderColor = QColor::fromRgba(AppPalette::kHairline);
        d.borderWidth = 1;
        d.shadows = {BoxShadow{AppPalette::withAlpha(AppPalette::kBlack, 40), QPointF(0, 3), 8}};
        d.paint(painter, surface());
    }
};

} // namespace

SettingsMenuButton::SettingsMenuButton(const QString& label, QList<SettingsMenuOption> options,
                                       std::function<void(const QVariant&)> onChanged, QVariant selected,
                                       bool isEnabled, bool isBusy, QWidget* parent)
    : QWidget(parent)
    , _label(label)
    , _options(std::move(options))
    , _onChanged(std::move(onChanged))
    , _selected(std::move(selected))
    , _enabled(isEnabled)
    , _busy(isBusy)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    SettingsButton::Options buttonOptions;
    buttonOptions.buttonLabel = label;
    buttonOptions.isDisabled = !canOpen();
    buttonOptions.isDropdown = true;
    _button = new SettingsButton(
        buttonOptions, [this] { openMenu(); }, this);
    layout->addWidget(_button);
}

SettingsMenuButton::~SettingsMenuButton()
{
    // The overlay pointer is a QPointer, so it reads as null if the overlay has already been
    // destroyed.
    if (_overlay) {
        _overlay->hide();
        _overlay->deleteLater();
    }
}

void SettingsMenuButton::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    measureButtonLater();
}

void SettingsMenuButton::measureButtonLater()
{
    // A zero timer fires once control is back in the event loop, when pending layout work has had
    // a chance to run. With this as the context object, the call is dropped if the button is
    // destroyed first.
    QTimer::singleShot(0, this, &SettingsMenuButton::measureButton);
}

void SettingsMenuButton::measureButton()
{
    if (!_button->isVisible())
        return;
    const int width = _button->width();
    if (width > 0 && _measuredWidth != width)
        _measuredWidth = width;
}

void SettingsMenuButton::setFitsLabel(bool fits)
{
    _button->setFitsLabel(fits);
    measureButtonLater();
}

void SettingsMenuButton::setLabel(const QString& label)
{
    if (label == _label)
        return;
    _label = label;
    _button->setLabel(label);
    measureButtonLater();
}

void SettingsMenuButton::setState(bool isEnabled, bool isBusy)
{
    _enabled = isEnabled;
    _busy = isBusy;
    _button->setDisabled(!canOpen());
}

void SettingsMenuButton::setSelected(const QVariant& selected)
{
    // Read when the items are built, so a menu that is already showing keeps its old highlight
    // until it is reopened.
    _selected = selected;
}

void SettingsMenuButton::setMenuOpen(bool open)
{
    if (open == _menuOpen)
        return;
    _menuOpen = open;
    _button->setOpen(open);
}

QWidget* SettingsMenuButton::menuPanel() const
{
    return _overlay ? _overlay->findChild<QWidget*>(QStringLiteral("SettingsMenuPanel")) : nullptr;
}

void SettingsMenuButton::openMenu()
{
    if (!canOpen() || _menuOpen)
        return;
    setMenuOpen(true);
    // Takes the button's current width now, since a deferred measurement may not have run yet and
    // the panel's minimum width depends on it.
    measureButton();

    auto* overlay = new WindowOverlay(this, Qt::transparent);
    _overlay = overlay;
    connect(overlay, &WindowOverlay::barrierTapped, this, &SettingsMenuButton::closeMenu);
    connect(overlay, &WindowOverlay::escapePressed, this, &SettingsMenuButton::closeMenu);

    auto* panel = new MenuPanel(overlay);
    auto* list = new QVBoxLayout(panel);
    const int room = MenuPanel::kShadowRoom;
    list->setContentsMargins(room, room + kMenuVerticalPadding, room, room + kMenuVerticalPadding);
    list->setSpacing(0);
    double widest = 0;
    const QFontMetricsF metrics(itemStyle(this).font());
    for (const SettingsMenuOption& option : _options) {
        const QVariant value = option.value;
        // Each item holds its own copy of the value. An invalid selection highlights nothing, even
        // if an option's value is invalid too.
        list->addWidget(new MenuItem(
            option, _selected.isValid() && value == _selected, [this, value] { choose(value); }, panel));
        widest = std::max(widest, metrics.horizontalAdvance(option.label) + 2 * AppScale::of(this, 10));
    }
    // Rounded up so the widest label isn't clipped. At scale 1, a label of 80.3 gives 100.3 with
    // padding, so 101; a button 120 wide raises that to 120, and the panel becomes 140 with the
    // shadow room.
    int width = px(std::ceil(widest));
    if (_measuredWidth)
        width = std::max(width, *_measuredWidth);
    panel->setFixedWidth(width + 2 * room);
    panel->adjustSize();

    // Under the button, of(4) lower; kept inside the window.
    const QPoint below = _button->mapTo(window(), QPoint(0, _button->height() + px(AppScale::of(this, 4))));
    // Shifted back by the shadow room so that the visible card, not the widget's edge, lines up
    // with the button.
    QPoint pos(below.x() - room, below.y() - room);
    const QRect area = window()->rect();
    // The inner max keeps the upper bound from dropping below the lower one, which std::clamp
    // requires, when the panel is wider than the window. In a window 400 wide, a panel of 140 may
    // sit at x from -10 to 269.
    pos.setX(
        std::clamp(pos.x(), area.left() - room, std::max(area.left() - room, area.right() + room - panel->width())));
    // A panel that would pass the bottom edge is moved up and may then cover the button; one
    // taller than the window keeps its top in view instead. In a window 300 high, a panel of 150
    // at y 200 moves to 159.
    if (pos.y() + panel->height() - room > area.bottom())
        pos.setY(std::max(area.top() - room, area.bottom() + room - panel->height()));
    panel->move(pos);
    overlay->present();
    measureButton();
}

void SettingsMenuButton::closeMenu()
{
    if (_overlay) {
        _overlay->hide();
        // Deletion is deferred because this can run inside a signal of the overlay or a tap on one
        // of its items, which must outlive the call.
        _overlay->deleteLater();
    }
    _overlay = nullptr;
    setMenuOpen(false);
}

void SettingsMenuButton::choose(const QVariant& value)
{
    closeMenu();
    // The local copy keeps the callable alive if the callback destroys this button. No member is
    // touched after the call, and the menu is already closed, so the callback may also open it
    // again.
    const auto onChanged = _onChanged;
    if (onChanged)
        onChanged(value);
}
