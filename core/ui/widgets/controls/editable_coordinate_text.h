#pragma once

#include <QLineEdit>
#include <QPointer>

#include <functional>
#include <optional>

// An inline coordinate text that the user can type over: a bare one-line field (no border,
// no inner spacing, no hint) that shows `text` and, when editable, hands the typed text to its
// owner on Enter and when it loses the focus; a press anywhere in the window outside the field
// takes the focus away. An entry the owner does not accept reverts to `text`.
//
// A text the user did not change is never submitted, and the focus loss that follows an Enter
// does not submit the same entry a second time: either would hand the owner its own rounded
// text back and move a point by the rounding.
class EditableCoordinateText : public QLineEdit {
    Q_OBJECT
public:
    struct Options {
        bool editable = false;
        Qt::Alignment textAlign = Qt::AlignLeft;
        std::optional<double> fontSize; // of(13) when absent
        std::optional<QColor> color;    // brand blue when absent; grey whenever not editable
        int fontWeight = 400;
        Qt::CursorShape mouseCursor = Qt::IBeamCursor;
        bool useInfoStyle = false; // true: the overlay style; false: the monospaced style
        // Answers true when the entry was accepted.
        std::function<bool(const QString&)> onSubmit;
        std::function<void(bool)> onFocusChanged;
    };

    EditableCoordinateText(const QString& text, Options options, QWidget* parent = nullptr);
    ~EditableCoordinateText() override;

    QString shownText() const { return _text; }
    // A new text from the owner: taken at once unless the user is editing.
    void setShownText(const QString& text);
    // Drops any edit in progress without submitting it and shows `text`.
    void resetTo(const QString& text);
    void setEditable(bool editable);
    bool isEditable() const { return _options.editable; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void submit();
    void applyLook();
    void applyDirection();
    void setListening(bool listening);

    QString _text;
    Options _options;
    bool _focused = false;
    bool _listening = false;
    bool _submittedThisEdit = false;
    QString _lastSubmitted;
    QPointer<QWidget> _watched; // the parent whose direction the alignment follows
};
