#pragma once

#include <QWidget>

class StyledText;

// A settings row for one named source: the leading view, a round status dot (green when
// active, else empty) with of(8) after it, the name on one line cut with an ellipsis (weight
// 500 when emphasised), then the trailing view.
class SettingsIdentityRow : public QWidget {
    Q_OBJECT
public:
    SettingsIdentityRow(QWidget* leading, bool active, const QString& name, bool emphasised, QWidget* trailing,
                        QWidget* parent = nullptr);

    bool isActive() const { return _active; }
    StyledText* nameText() const { return _name; }
    QWidget* statusDot() const { return _dot; }

private:
    bool _active;
    QWidget* _dot;
    StyledText* _name;
};
