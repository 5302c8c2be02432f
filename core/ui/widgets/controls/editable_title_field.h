#pragma once

#include <QLineEdit>

#include <functional>
#include <optional>

// The large title of a sheet that the user can edit in place: a borderless field without
// padding or fill, brand blue at of(24), weight 700. Enter hands the text to `onSubmitted`;
// losing the focus does not. Read-only and disabled when `readOnly`. A new `text` from the
// owner replaces the field's text unless the field already holds it (so a rename from
// elsewhere shows, and the user's own submitted text is not reset).
class EditableTitleField : public QLineEdit {
    Q_OBJECT
public:
    EditableTitleField(const QString& text, std::function<void(const QString&)> onSubmitted,
                       std::optional<QString> hint = std::nullopt, bool readOnly = false, QWidget* parent = nullptr);

    // The owner's rebuild with a new text.
    void setTitle(const QString& text);

protected:
    void changeEvent(QEvent* event) override;

private:
    void alignToStart();

    QString _title;
    std::function<void(const QString&)> _onSubmitted;
};
