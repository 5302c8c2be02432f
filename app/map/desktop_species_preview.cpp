#include "app/map/desktop_species_preview.h"

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

DesktopSpeciesPreview::DesktopSpeciesPreview(DeploymentConfig config, QWebEngineProfile* profile, QWidget* parent)
    : SpeciesPreviewMap(parent), _config(std::move(config)), _view(new QWebEngineView(this))
{
    auto* page = new QWebEnginePage(profile ? profile : QWebEngineProfile::defaultProfile(), _view);
    page->setBackgroundColor(QColor(0x00, 0x02, 0x1D));
    _view->setPage(page);
    _view->setContextMenuPolicy(Qt::NoContextMenu);
    _view->setAttribute(Qt::WA_TransparentForMouseEvents);
    _view->setFocusPolicy(Qt::NoFocus);
}

void DesktopSpeciesPreview::load(const SpeciesPreviewPage& page)
{
    // The page's origin is the proxy's, so its tile requests are same-origin.
    QUrl origin(page.bathymetryUrl);
    origin.setPath(QStringLiteral("/"));
    origin.setQuery(QString());
    _view->page()->setHtml(page.html(_config), origin);
}

void DesktopSpeciesPreview::resizeEvent(QResizeEvent* event)
{
    SpeciesPreviewMap::resizeEvent(event);
    _view->setGeometry(rect());
}
