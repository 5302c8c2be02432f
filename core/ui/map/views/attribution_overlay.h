#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;

// The attribution line at the bottom right of the map: the maker, the map vendor, OpenStreetMap
// and the vendor's "improve this map" page, each a small link that opens in the browser.
class AttributionOverlay final : public QWidget {
    Q_OBJECT
public:
    // The sites' addresses come from the deployment settings; the paths are fixed.
    struct Sites {
        QString makerSite;
        QString mapVendorSite = QStringLiteral("https://www.mapbox.com");
        QString openStreetMapSite = QStringLiteral("https://www.openstreetmap.org");
    };
    using Opener = std::function<void(const QUrl&)>;

    AttributionOverlay(Sites sites, QWidget* stack, Opener open = {});

    // The links left to right, and their destinations (invalid when a site is not configured).
    QList<QLabel*> links() const { return _links; }
    QList<QUrl> destinations() const { return _urls; }
    static QList<QUrl> destinationsFor(const Sites& sites);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void place();
    void retranslate();

    Sites _sites;
    Opener _open;
    QList<QLabel*> _links;
    QList<QUrl> _urls;
};
