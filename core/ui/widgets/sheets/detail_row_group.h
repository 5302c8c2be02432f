#pragma once

#include <QList>
#include <QWidget>

// A titled group of details lines: a brand-blue marker bar and the title in upper case, the
// rows, then a divider. A group without rows takes no space at all.
class DetailRowGroup : public QWidget {
    Q_OBJECT
public:
    DetailRowGroup(const QString& title, QList<QWidget*> rows, QWidget* parent = nullptr);

    bool isEmpty() const { return _empty; }

private:
    bool _empty;
};
