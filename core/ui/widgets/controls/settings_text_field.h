#pragma once

#include "core/ui/widgets/controls/text_field_controller.h"

#include <QLineEdit>
#include <QPointer>
#include <QRectF>
#include <QTimer>

#include <functional>
#include <optional>

// The one-line text field of the settings rows: white, corners of(8), monospaced value text,
// of(12) inner padding, a hairline border that turns brand blue while focused. It shows and
// writes its controller's text. Finishing the edit (Enter, or leaving the field) calls the
// editing-complete callback; every edit calls the change callback. A press anywhere outside
// the field takes the keyboard focus away. A disabled field is read-only and dimmed. The text
// cursor is a bar 1.5 wide and of(13) high in brand blue, drawn by the field itself (the
// toolkit's own cursor is whole pixels wide in the text colour).
class SettingsTextField : public QLineEdit {
    Q_OBJECT
public:
    struct Options {
        std::function<void()> onEditingComplete;
        std::function<void(const QString&)> onChanged;
        Qt::InputMethodHints keyboardType = Qt::ImhNone;
        std::optional<QString> hint;
        bool autocorrect = true;
        bool enabled = true;
        Qt::Alignment textAlign = Qt::AlignLeft;
    };

    SettingsTextField(TextFieldController* controller, Options options, QWidget* parent = nullptr);

    TextFieldController* controller() const { return _controller; }
    bool isFieldEnabled() const { return _options.enabled; }
    // The border colour for the current state.
    QColor borderColor() const;

    static constexpr double kCursorWidth = 1.5;
    // Where the text cursor is drawn now (in the field's coordinates), or none while it is not
    // shown (no focus, read-only, a selection, or the off phase of its blink).
    std::optional<QRectF> cursorBar() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restartBlink();

    QPointer<TextFieldController> _controller;
    Options _options;
    bool _listening = false;
    QTimer* _blink = nullptr;
    bool _cursorOn = true;
};
