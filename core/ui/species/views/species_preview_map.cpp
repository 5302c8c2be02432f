/*
 * Loads a preview's page only when its key differs from the last one, and makes the map widget
 * through the installed builder or, with none installed, as a plain dark view.
 */
#include "core/ui/species/views/species_preview_map.h"

#include <QPainter>

namespace {

SpeciesPreviewMap::Builder& builder()
{
    // Created at first use, so a builder can be installed at any time before it is needed.
    static SpeciesPreviewMap::Builder installed;
    return installed;
}

// Without a web view: the page's dark background.
class DarkPreviewMap final : public SpeciesPreviewMap {
public:
    using SpeciesPreviewMap::SpeciesPreviewMap;

protected:
    void load(const SpeciesPreviewPage&) override {}
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0x00, 0x02, 0x1D)); }
};

} // namespace

SpeciesPreviewMap::SpeciesPreviewMap(QWidget* parent) : QWidget(parent)
{
    // Clicks pass through to the preview beneath, which opens the species map.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SpeciesPreviewMap::showPage(const SpeciesPreviewPage& page)
{
    const QString key = page.key();
    if (key == _lastKey)
        return;
    _lastKey = key;
    ++_loads;
    load(page);
}

void SpeciesPreviewMap::installBuilder(Builder builder_)
{
    builder() = std::move(builder_);
}

SpeciesPreviewMap* SpeciesPreviewMap::create(const DeploymentConfig& config, QWidget* parent)
{
    if (builder())
        return builder()(config, parent);
    return new DarkPreviewMap(parent);
}
