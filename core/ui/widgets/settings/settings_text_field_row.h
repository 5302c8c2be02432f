#pragma once

#include <QWidget>

class SettingsTextField;

// The text-field row: the label filling the free width, a gap of of(12), then the field at
// 0.6 of the row's inner width (inside the row's side padding), at most of(380). The width is
// worked out again whenever the row is resized.
class SettingsTextFieldRow : public QWidget {
    Q_OBJECT
public:
    SettingsTextFieldRow(QWidget* label, SettingsTextField* field, QWidget* parent = nullptr);

    SettingsTextField* field() const { return _field; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitField();

    SettingsTextField* _field;
};
