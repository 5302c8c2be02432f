#pragma once

#include <QObject>
#include <QString>

// The text of an editable field, shared between the field and its owner: the owner reads and
// sets it, the field shows it and writes what the user types.
class TextFieldController : public QObject {
    Q_OBJECT
public:
    explicit TextFieldController(QString text = {}, QObject* parent = nullptr) : QObject(parent), _text(std::move(text))
    {
    }

    QString text() const { return _text; }
    void setText(const QString& text)
    {
        if (text == _text)
            return;
        _text = text;
        emit textChanged(_text);
    }

signals:
    void textChanged(const QString& text);

private:
    QString _text;
};
