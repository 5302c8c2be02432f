#include "core/ui/widgets/layout/rebuilding_box.h"

#include <QVBoxLayout>

RebuildingBox::RebuildingBox(std::function<QWidget*(QWidget* parent)> build, QWidget* parent)
    : QWidget(parent), _build(std::move(build))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    rebuild();
}

void RebuildingBox::rebuild()
{
    // The old content may be handling the very tap that led here: it is taken out of the tree
    // at once (no longer shown or found below this box) and deleted once that event is over.
    if (QWidget* old = _content) {
        layout()->removeWidget(old);
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    _content = _build ? _build(this) : nullptr;
    if (_content)
        layout()->addWidget(_content);
}
