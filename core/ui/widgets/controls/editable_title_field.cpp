#include "core/ui/widgets/controls/editable_title_field.h"

#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"

#include <QEvent>

EditableTitleField::EditableTitleField(const QString& text, std::function<void(const QString&)> onSubmitted,
                                       std::optional<QString> hint, bool readOnly, QWidget* parent)
    : QLineEdit(text, parent), _title(text), _onSubmitted(std::move(onSubmitted))
{
    setObjectName(QStringLiteral("EditableTitleField"));
    setFrame(false);
    setTextMargins(0, 0, 0, 0);
    setContentsMargins(0, 0, 0, 0);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setPlaceholderText(hint.value_or(QString()));
    setReadOnly(readOnly);
    setEnabled(!readOnly);
    // Edited when clicked, never focused just because the window opened.
    setFocusPolicy(Qt::ClickFocus);
    setInputMethodHints(Qt::ImhNone);
    TextStyle style;
    style.size = AppScale::of(parent, 24);
    style.weight = 700;
    style.letterSpacing = -0.5;
    setFont(style.font());
    // The title may be typed in a joining script, which takes no letter spacing.
    connect(this, &QLineEdit::textChanged, this, [this, style](const QString& text) {
        const QFont shown = style.font(text);
        if (shown != font())
            setFont(shown);
    });
    QPalette pal = palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::Text, QColor::fromRgba(AppPalette::kBrandBlue));
    pal.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 0x42));
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; margin: 0; }"));
    connect(this, &QLineEdit::returnPressed, this, [this] {
        if (_onSubmitted)
            _onSubmitted(QLineEdit::text());
    });
    alignToStart();
}

void EditableTitleField::alignToStart()
{
    // The field reads its text in the text's own direction (a name in Latin letters reads left
    // to right), but a plain left alignment would follow that text too: the title starts where
    // its reader starts, at the right in a right-to-left layout.
    setAlignment((layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute
                 | Qt::AlignVCenter);
}

void EditableTitleField::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        alignToStart();
    QLineEdit::changeEvent(event);
}

void EditableTitleField::setTitle(const QString& text)
{
    if (text == _title)
        return;
    _title = text;
    if (QLineEdit::text() != text)
        setText(text);
}
