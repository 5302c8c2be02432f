#pragma once

#include <QLayout>
#include <QList>

// A row that spreads its free space evenly around its children: each child gets the same share
// of it, half on either side, so the gaps between children are twice the gaps at the ends.
// Children are centred vertically. A flexible child takes its natural width up to an equal share
// of the width the fixed children leave; when space is short the flexible children share it
// equally (and wrap their text, if they wrap). Follows the parent's layout direction: in right to
// left the first child sits at the right.
class SpaceAroundLayout final : public QLayout {
    Q_OBJECT
public:
    explicit SpaceAroundLayout(QWidget* parent = nullptr);
    ~SpaceAroundLayout() override;

    void addWidget(QWidget* widget, bool flexible);

    void addItem(QLayoutItem* item) override; // a fixed child
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Entry {
        QLayoutItem* item;
        bool flexible;
    };
    // Each child's width for a content width of `width`.
    QList<int> widthsFor(int width) const;
    int heightOf(const Entry& entry, int width) const;

    QList<Entry> _entries;
};
