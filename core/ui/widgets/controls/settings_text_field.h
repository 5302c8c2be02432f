#pragma once

#include "core/ui/widgets/controls/text_field_controller.h"

#include <QLineEdit>
#include <QPointer>

#include <functional>
#include <optional>

// The one-line text field of the settings rows: white, corners of(8), monospaced value text,
// of(12) inner padding, a hairline border that turns brand blue while focused. It shows and
// writes its controller's text. Finishing the edit (Enter, or leaving the field) calls the
// editing-complete callback; every edit calls the change callback. A press anywhere outside
// the field takes the keyboard focus away. A disabled field is read-only and dimmed.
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

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<TextFieldController> _controller;
    Options _options;
    bool _listening = false;
};
