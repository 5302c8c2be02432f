// Text that fits: a text view given its natural size shows every glyph of it whole, in Latin,
// Arabic, Hebrew, Japanese and Thai (whose glyphs come from fallback fonts taller than the style's
// own), with long German words, and keeps its contents margins empty.
#include "core/l10n/catalogue_languages.h"
#include "core/ui/widgets/controls/settings_button.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/styled_text.h"
#include "tests/core/ui/widgets/widget_test_support.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

struct Sample {
    const char* name;
    const char* text;
};

const Sample kSamples[] = {
    {"english", "Privacy Policy"},
    {"arabic", "سياسة الخصوصية"},
    {"arabic descenders", "الأسئلة الشائعة"},
    {"hebrew", "מדיניות פרטיות"},
    {"japanese", "午前10時 プライバシーポリシー"},
    {"thai", "นโยบายความเป็นส่วนตัว"},
    {"german", "Datenschutzbestimmungen"},
};

TextStyle styleOf(double size, int weight, std::optional<double> height = std::nullopt)
{
    TextStyle style;
    style.size = size;
    style.weight = weight;
    style.height = height;
    style.color = Qt::black;
    return style;
}

// Pixels with any ink in an image drawn on transparency.
int inkPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return count;
}

// The text drawn unclipped on a large canvas: every pixel it inks.
int referenceInk(const QString& text, const QFont& font)
{
    QImage canvas(1200, 300, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(100, 150), text);
    painter.end();
    return inkPixels(canvas);
}

// The view drawn alone (no background), clipped to its own rectangle as on screen.
int viewInk(StyledText* view)
{
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view->render(&image, {}, {}, QWidget::DrawChildren);
    return inkPixels(image);
}

TEST(TextFit, ATextAtItsNaturalSizeIsOneWholeLineWithEveryGlyphInside)
{
    TestWindow window({1000, 300});
    window.show();
    for (const Sample& sample : kSamples) {
        for (const TextStyle& style : {styleOf(11.9, 600), styleOf(10.2, 900), styleOf(13.6, 400, 1.2)}) {
            SCOPED_TRACE(std::string(sample.name) + " size " + std::to_string(style.size));
            auto* view = new StyledText(QString::fromUtf8(sample.text), style, window.get());
            view->resize(view->sizeHint());
            view->show();
            EXPECT_EQ(view->shownLines(), QStringList{view->text()});
            EXPECT_FALSE(view->isTruncated());
            EXPECT_EQ(view->heightForWidth(view->width()), view->height());
            const int reference = referenceInk(view->text(), style.font());
            ASSERT_GT(reference, 0);
            // Antialiasing may put a faint pixel differently; a cut descender loses many.
            EXPECT_GE(viewInk(view), reference * 0.99);
            delete view;
        }
    }
}

TEST(TextFit, ContentsMarginsStayEmptyAndCountInTheSize)
{
    TestWindow window({600, 300});
    window.show();
    auto* bare = new StyledText(QStringLiteral("SUPPORT & LEGAL"), styleOf(10.2, 900), window.get());
    auto* inset = new StyledText(bare->text(), bare->style(), window.get());
    inset->setContentsMargins(4, 0, 0, 16);
    EXPECT_EQ(inset->sizeHint(), bare->sizeHint() + QSize(4, 16));
    EXPECT_EQ(inset->heightForWidth(300), bare->heightForWidth(296) + 16);
    inset->resize(inset->sizeHint());
    inset->show();
    QImage image(inset->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    inset->render(&image, {}, {}, QWidget::DrawChildren);
    // Nothing is drawn in the margins: the leading 4 columns and the last 16 rows stay clear.
    EXPECT_EQ(inkPixels(image.copy(0, 0, 4, image.height())), 0);
    EXPECT_EQ(inkPixels(image.copy(0, image.height() - 16, image.width(), 16)), 0);
    EXPECT_GT(inkPixels(image), 0);
}

TEST(TextFit, ADropDownThatFitsItsLabelIsAsWideAsItAndNeverNarrowerThanItsWidth)
{
    TestWindow window({900, 300});
    window.show();
    const double minimum = AppScale::settingsMenuButtonMinWidth(window.get());
    for (const CatalogueLanguage& language : builtCatalogueLanguages()) {
        const std::unique_ptr<AppLocalizations> texts = language.create();
        for (const QString& label :
             {texts->settingsInstrumentsAdd(), texts->settingsDistance(), QStringLiteral("Datenschutzbestimmungen")}) {
            SCOPED_TRACE(language.code.toString().toStdString() + " " + label.toStdString());
            SettingsButton::Options options;
            options.buttonLabel = label;
            options.isDropdown = true;
            auto* button = new SettingsButton(options, {}, window.get());
            button->setFitsLabel(true);
            button->show();
            auto* text = button->findChild<StyledText*>();
            ASSERT_NE(text, nullptr);
            EXPECT_FALSE(text->isTruncated());
            EXPECT_GE(button->width(), qRound(minimum));
            delete button;
        }
    }
}

} // namespace
