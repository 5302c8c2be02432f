// The information tab: the question cards with an answer open, the wide list with an answer
// chosen, the support card, and the pre-release banner over a chart.
#include "gallery.h"

#include "app/shell/faq_data.h"
#include "core/ui/info/views/app_info_screen.h"
#include "core/ui/info/views/experimental_pre_release_banner.h"
#include "core/ui/info/views/faq_card.h"
#include "core/ui/widgets/controls/expandable_surface.h"

#include <QAbstractScrollArea>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>

namespace {

AppInfoScreen* infoScreen(QWidget* page)
{
    auto* screen = new AppInfoScreen(
        getFaqData, []() -> QCoro::Task<> { co_return; },
        {QUrl(QStringLiteral("https://example.invalid/privacy-policy")),
         QUrl(QStringLiteral("https://example.invalid/terms-of-use"))},
        page);
    screen->setGeometry(page->rect());
    return screen;
}

class SeaBackdrop final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QLinearGradient sea(0, 0, width(), height());
        sea.setColorAt(0, QColor(0x1E, 0x6A, 0xC0));
        sea.setColorAt(1, QColor(0x08, 0x2A, 0x60));
        painter.fillRect(rect(), sea);
    }
};

} // namespace

void addInfoPages(Gallery& gallery)
{
    gallery.add(
        QStringLiteral("info-narrow"), {420, 860}, [](QWidget* page) { infoScreen(page); },
        [](QWidget* page) {
            // The third question opened.
            const QList<FaqCard*> cards = page->findChildren<FaqCard*>();
            if (cards.size() > 2)
                emit cards[2]->surface()->toggled();
        });
    gallery.add(
        QStringLiteral("info-narrow-support"), {420, 860},
        [](QWidget* page) {
            AppInfoScreen* screen = infoScreen(page);
            if (auto* scroll = qobject_cast<QAbstractScrollArea*>(screen->body()))
                scroll->setProperty("galleryScrollToEnd", true);
        },
        [](QWidget* page) {
            for (auto* scroll : page->findChildren<QAbstractScrollArea*>())
                if (scroll->property("galleryScrollToEnd").toBool())
                    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        });
    gallery.add(
        QStringLiteral("info-wide"), {1100, 720}, [](QWidget* page) { infoScreen(page); },
        [](QWidget* page) { page->findChild<AppInfoScreen*>()->choose(7); });
    gallery.add(
        QStringLiteral("info-wide-support"), {1100, 720}, [](QWidget* page) { infoScreen(page); },
        [](QWidget* page) { page->findChild<AppInfoScreen*>()->choose(14); });
    gallery.add(QStringLiteral("banner-over-chart"), {900, 560}, [](QWidget* page) {
        auto* sea = new SeaBackdrop(page);
        sea->setGeometry(page->rect());
        new ExperimentalPreReleaseBanner(page);
    });
}
