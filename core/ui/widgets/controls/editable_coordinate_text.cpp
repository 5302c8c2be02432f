#include "core/ui/widgets/controls/editable_coordinate_text.h"

#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/info_text_style.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyle>

EditableCoordinateText::EditableCoordinateText(const QString& text, Options options, QWidget* parent)
    : QLineEdit(text, parent), _text(text), _options(std::move(options))
{
    setFrame(false);
    setTextMargins(0, 0, 0, 0);
    setContentsMargins(0, 0, 0, 0);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    _watched = parentWidget();
    if (_watched)
        _watched->installEventFilter(this);
    applyDirection();
    connect(this, &QLineEdit::returnPressed, this, [this] {
        submit();
        clearFocus(); // ends editing; the focus loss does not submit the same entry again
    });
    applyLook();
}

EditableCoordinateText::~EditableCoordinateText()
{
    setListening(false);
    if (_focused && _options.onFocusChanged) {
        _focused = false;
        _options.onFocusChanged(false);
    }
}

void EditableCoordinateText::applyLook()
{
    setReadOnly(!_options.editable);
    setFocusPolicy(_options.editable ? Qt::ClickFocus : Qt::NoFocus);
    const double size = _options.fontSize.value_or(AppScale::of(this, 13));
    const QColor color = _options.editable ? _options.color.value_or(QColor::fromRgba(AppPalette::kBrandBlue))
                                           : QColor::fromRgba(AppPalette::kGrey);
    const TextStyle style = _options.useInfoStyle ? InfoTextStyle::of(this, size, _options.fontWeight)
                                                  : InfoTextStyle::mono(color, size, _options.fontWeight);
    setFont(style.font());
    QPalette pal = palette();
    pal.setColor(QPalette::Text, color);
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Window, Qt::transparent);
    setPalette(pal);
    setAutoFillBackground(false);
    // The colour goes into the style sheet too: setting a style sheet again restores the palette
    // the field had when it was first styled, so a palette colour alone would stay at the first
    // look's (grey while not editable).
    setStyleSheet(
        QStringLiteral("QLineEdit { color: %1; background: transparent; border: none; padding: 0; margin: 0; }")
            .arg(color.name(QColor::HexArgb)));
    setCursor(_options.mouseCursor);
    if (!style.shadows.isEmpty()) {
        const BoxShadow& halo = style.shadows.first();
        auto* effect = new QGraphicsDropShadowEffect(this);
        effect->setColor(halo.color);
        effect->setOffset(halo.offset);
        effect->setBlurRadius(halo.blurRadius);
        setGraphicsEffect(effect);
    } else {
        setGraphicsEffect(nullptr);
    }
}

void EditableCoordinateText::applyDirection()
{
    // Coordinates read left to right in every language, and still sit at their reader's start:
    // the alignment is mirrored by the direction around the field.
    setLayoutDirection(Qt::LeftToRight);
    const QWidget* around = parentWidget();
    const Qt::LayoutDirection reader = around ? around->layoutDirection() : QGuiApplication::layoutDirection();
    setAlignment(QStyle::visualAlignment(reader, _options.textAlign) | (_options.textAlign & Qt::AlignVertical_Mask));
}

bool EditableCoordinateText::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange) {
        if (_watched)
            _watched->removeEventFilter(this);
        _watched = parentWidget();
        if (_watched)
            _watched->installEventFilter(this);
        applyDirection();
    }
    return QLineEdit::event(event);
}

void EditableCoordinateText::setShownText(const QString& text)
{
    _text = text;
    if (!_focused)
        setText(text);
}

void EditableCoordinateText::resetTo(const QString& text)
{
    _text = text;
    if (_focused) {
        _submittedThisEdit = true;
        _lastSubmitted = QLineEdit::text(); // the focus loss below hands nothing over
        clearFocus();
    }
    setText(text);
}

void EditableCoordinateText::setEditable(bool editable)
{
    _options.editable = editable;
    if (!editable && _focused)
        clearFocus();
    applyLook();
}

void EditableCoordinateText::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    if (_focused)
        return;
    _focused = true;
    _submittedThisEdit = false;
    _lastSubmitted.clear();
    setListening(true);
    if (_options.onFocusChanged)
        _options.onFocusChanged(true);
}

void EditableCoordinateText::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // A pop-up (context menu) takes the focus only for a moment: still editing.
    if (!_focused || event->reason() == Qt::PopupFocusReason)
        return;
    _focused = false;
    setListening(false);
    submit();
    setText(_text);
    if (_options.onFocusChanged)
        _options.onFocusChanged(false);
}

void EditableCoordinateText::submit()
{
    if (!_options.editable)
        return;
    const QString typed = text();
    if (typed == _text)
        return;
    if (_submittedThisEdit && typed == _lastSubmitted)
        return;
    _submittedThisEdit = true;
    _lastSubmitted = typed;
    const bool accepted = _options.onSubmit && _options.onSubmit(typed);
    if (!accepted)
        setText(_text);
}

void EditableCoordinateText::setListening(bool listening)
{
    if (_listening == listening)
        return;
    _listening = listening;
    if (listening)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool EditableCoordinateText::eventFilter(QObject* watched, QEvent* event)
{
    // The field's own direction is set, so it does not follow its surroundings by itself.
    if (watched == _watched && event->type() == QEvent::LayoutDirectionChange)
        applyDirection();
    if (event->type() == QEvent::MouseButtonPress && _focused && isVisible()) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Each press reaches the filter once per widget it is offered to; the first (the
        // widget under the pointer) decides.
        if (widget && widget->window() == window()) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint local = mapFromGlobal(mouse->globalPosition().toPoint());
            if (!rect().contains(local))
                clearFocus();
        }
    }
    return QLineEdit::eventFilter(watched, event);
}
