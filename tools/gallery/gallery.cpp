#include "gallery.h"

#include "gallery_support.h"

#include "core/data/storage/memory_preference_store.h"
#include "core/l10n/localization_scope.h"
#include "core/ui/settings/view_models/settings_coordinate_formatter.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_theme.h"
#include "core/utils/geo/distance_stream_provider.h"
#include "core/utils/service_scope.h"

#include <QDir>
#include <QImage>
#include <QTimer>

#include <cstdio>

namespace {

// Distance texts for sheet headers: a fixed distance and direction, shortly after asking.
class DemoDistances final : public DistanceStreamProvider {
public:
    std::unique_ptr<TextStream> getDistanceStreamForCoordinates(DistanceTextFormatter formatter, GeoPoint) override
    {
        auto stream = std::make_unique<TextStream>();
        TextStream* raw = stream.get();
        QTimer::singleShot(0, raw, [raw, formatter] {
            emit raw->text(formatter(QStringLiteral("12.4"), QStringLiteral("nm"), QStringLiteral("ne")));
        });
        return stream;
    }
};

std::unique_ptr<QWidget> makePage(QSize size, const QString& language)
{
    auto page = std::make_unique<QWidget>();
    page->setObjectName(QStringLiteral("GalleryPage"));
    page->resize(size);
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(AppPalette::kPaper));
    page->setPalette(palette);
    auto* scope = new ServiceScope(page.get());
    scope->provide(std::make_unique<AppTheme>());
    auto* store = scope->provide(std::make_unique<MemoryPreferenceStore>());
    auto* settings = scope->provide(std::make_unique<SettingsViewModel>(*store, QStringLiteral("en_GB")));
    scope->provide<CoordinateFormatter>(std::make_unique<SettingsCoordinateFormatter>(*settings));
    auto* distances = scope->provide(std::make_unique<DemoDistances>());
    scope->provideExternal<DistanceStreamProvider>(distances);
    auto* localization = new LocalizationScope(page.get());
    localization->setPreferredLocales({AppLocale::parse(language)});
    if (QLocale(language).textDirection() == Qt::RightToLeft)
        page->setLayoutDirection(Qt::RightToLeft);
    return page;
}

} // namespace

const QStringList& Gallery::languages()
{
    static const QStringList kLanguages{QStringLiteral("en"), QStringLiteral("ar"), QStringLiteral("he"),
                                        QStringLiteral("ja")};
    return kLanguages;
}

void Gallery::add(const QString& name, QSize size, const std::function<void(QWidget*)>& build,
                  const std::function<void(QWidget*)>& settle)
{
    for (const QString& language : languages())
        _pictures.push_back({name + QLatin1Char('-') + language, size, build, settle, language});
}

int Gallery::renderAll(const QString& outputDir, const QString& filter) const
{
    if (!QDir().mkpath(outputDir)) {
        std::fprintf(stderr, "gallery: cannot create %s\n", qPrintable(outputDir));
        return -1;
    }
    int written = 0;
    for (const Picture& picture : _pictures) {
        if (!filter.isEmpty() && !picture.name.contains(filter))
            continue;
        GalleryAnimationClock clock;
        std::unique_ptr<QWidget> page = makePage(picture.size, picture.language);
        picture.build(page.get());
        page->show();
        clock.runFor(100);
        if (picture.settle) {
            picture.settle(page.get());
            clock.runFor(700);
        }
        clock.runFor(100);
        const QImage image = page->grab().toImage();
        const QString path = QDir(outputDir).filePath(picture.name + QStringLiteral(".png"));
        if (!image.save(path)) {
            std::fprintf(stderr, "gallery: cannot write %s\n", qPrintable(path));
            return -1;
        }
        std::printf("%s\n", qPrintable(path));
        ++written;
    }
    return written;
}
