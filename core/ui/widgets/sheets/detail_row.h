#pragma once

#include <QString>
#include <QWidget>

// One label-and-value line of a details card.
struct DetailRowData {
    QString label;
    QString value;
    friend bool operator==(const DetailRowData&, const DetailRowData&) = default;
};

// A details line: the label (of(13), grey), a dotted leader filling the free width, then the
// value (monospaced, ink, of(13), weight 600); padded of(12) across and of(5) down.
class DetailRow : public QWidget {
    Q_OBJECT
public:
    explicit DetailRow(DetailRowData data, QWidget* parent = nullptr);

    const DetailRowData& data() const { return _data; }
    QWidget* leader() const { return _leader; }
    // The dots of a leader `width` wide: one per 6 logical pixels (unscaled), rounded down.
    static int leaderDotCount(double width);

private:
    DetailRowData _data;
    QWidget* _leader;
};
