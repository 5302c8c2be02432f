#include "core/ui/widgets/controls/settings_text_field.h"

#include "core/ui/widgets/controls/text_field_controller.h"
#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

SettingsTextField::SettingsTextField(TextFieldController* controller, Options options, QWidget* parent)
    : QLineEdit(controller ? controller->text() : QString(), parent)
    , _controller(controller)
    , _options(std::move(options))
{
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setAlignment(_options.textAlign);
    setInputMethodHints(_options.keyboardType | (_options.autocorrect ? Qt::ImhNone : Qt::ImhNoPredictiveText));
    setReadOnly(!_options.enabled);
    setFocusPolicy(_options.enabled ? Qt::StrongFocus : Qt::NoFocus);
    if (_options.hint)
        setPlaceholderText(*_options.hint);

    TextStyle style = AppScale::settingsFieldValue(parent);
    style.size = AppScale::of(parent, 13);
    style.height = 1.0;
    setFont(style.font());
    QPalette pal = palette();
    pal.setColor(QPalette::Text,
                 _options.enabled ? QColor::fromRgba(AppPalette::kInk) : AppPalette::withAlpha(AppPalette::kInk, 100));
    pal.setColor(QPalette::PlaceholderText, AppPalette::withAlpha(AppPalette::kGrey, 140));
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Highlight, AppPalette::withAlpha(AppPalette::kBrandBlue, 60));
    pal.setColor(QPalette::HighlightedText, QColor::fromRgba(AppPalette::kInk));
    setPalette(pal);
    const int pad = static_cast<int>(std::lround(AppScale::of(parent, 12)));
    setTextMargins(pad, pad, pad, pad);
    setFixedHeight(static_cast<int>(std::ceil(2 * AppScale::of(parent, 12) + style.size + 2)));

    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (_controller)
            _controller->setText(text);
        if (_options.onChanged)
            _options.onChanged(text);
    });
    connect(this, &QLineEdit::editingFinished, this, [this] {
        if (_options.enabled && _options.onEditingComplete)
            _options.onEditingComplete();
    });
    if (controller) {
        connect(controller, &TextFieldController::textChanged, this, [this](const QString& text) {
            if (text != QLineEdit::text())
                setText(text);
        });
    }
}

QColor SettingsTextField::borderColor() const
{
    if (!_options.enabled)
        return AppPalette::withAlpha(AppPalette::kHairline, 120);
    if (hasFocus())
        return QColor::fromRgba(AppPalette::kBrandBlue);
    return QColor::fromRgba(AppPalette::kHairline);
}

void SettingsTextField::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double radius = AppScale::of(this, 8);
        painter.setPen(QPen(borderColor(), 1));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
    QLineEdit::paintEvent(event);
}

void SettingsTextField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    if (!_listening) {
        _listening = true;
        qApp->installEventFilter(this);
    }
}

void SettingsTextField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (_listening && event->reason() != Qt::PopupFocusReason) {
        _listening = false;
        qApp->removeEventFilter(this);
    }
}

bool SettingsTextField::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && hasFocus()) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == window()) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (!rect().contains(mapFromGlobal(mouse->globalPosition().toPoint())))
                clearFocus();
        }
    }
    return QLineEdit::eventFilter(watched, event);
}
