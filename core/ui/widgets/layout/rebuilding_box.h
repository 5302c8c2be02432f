#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

// A place in a layout whose content is made by a builder and made anew by rebuild(): the way a
// view shows state that changes (a card whose button reads "Done" for a while, a header whose
// value follows a unit) without rebuilding the page around it, so scroll positions and the
// neighbours' state stay as they are.
class RebuildingBox : public QWidget {
    Q_OBJECT
public:
    // `build` gets this box as the parent of what it makes; it may answer nullptr (nothing shown).
    explicit RebuildingBox(std::function<QWidget*(QWidget* parent)> build, QWidget* parent = nullptr);

    // Drops the content and builds it again.
    void rebuild();
    QWidget* content() const { return _content; }

private:
    std::function<QWidget*(QWidget*)> _build;
    QPointer<QWidget> _content;
};
