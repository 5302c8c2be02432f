#include "core/l10n/text_direction.h"

#include "core/l10n/localization_scope.h"
#include "core/utils/bidi_text.h"

#include "tests/support/test_support.h"

#include <QGuiApplication>
#include <QTextLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Every catalogue language, with the direction its readers read it in.
struct LanguageCase {
    const char16_t* tag;
    Qt::LayoutDirection direction;
};

constexpr LanguageCase kLanguages[] = {
    {u"en", Qt::LeftToRight},  {u"ar", Qt::RightToLeft}, {u"da", Qt::LeftToRight}, {u"es", Qt::LeftToRight},
    {u"fil", Qt::LeftToRight}, {u"fr", Qt::LeftToRight}, {u"he", Qt::RightToLeft}, {u"id", Qt::LeftToRight},
    {u"it", Qt::LeftToRight},  {u"ja", Qt::LeftToRight}, {u"ko", Qt::LeftToRight}, {u"pt", Qt::LeftToRight},
    {u"th", Qt::LeftToRight},  {u"tr", Qt::LeftToRight}, {u"zh", Qt::LeftToRight}, {u"zh-Hant-TW", Qt::LeftToRight},
};

const QString kEmail = QStringLiteral("skipper.2@example-mail.com");
const QString kLength = QStringLiteral("12.5");

// Horizontal positions of each logical position of `text` laid out on one line in
// `direction`, as the views' painters lay it out (the paragraph takes the widget's direction).
struct LaidOut {
    QList<double> x;
    double at(qsizetype i) const { return x[i]; }
};

LaidOut layOut(const QString& text, Qt::LayoutDirection direction)
{
    QTextLayout layout(text, QFont(QStringLiteral("DejaVu Sans")));
    QTextOption option;
    option.setTextDirection(direction);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    LaidOut out;
    for (qsizetype i = 0; i <= text.size(); ++i)
        out.x.append(line.cursorToX(static_cast<int>(i)));
    return out;
}

// The run [start, start + length) reads left to right in one piece: its characters stand in
// logical order from left to right and nothing else stands between them.
void expectWholeLeftToRight(const QString& text, const LaidOut& laid, qsizetype start, qsizetype length)
{
    ASSERT_GE(start, 0) << text.toStdString();
    // A cursor at the run's first character stands on a direction boundary, where the layout
    // may answer the other run's edge: the run is read from its second cursor position on.
    for (qsizetype i = start + 2; i < start + length; ++i)
        EXPECT_GT(laid.at(i), laid.at(i - 1)) << "character " << i << " of " << text.toStdString();
    const double left = laid.at(start + 1);
    const double right = laid.at(start + length - 1);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i >= start && i < start + length)
            continue;
        if (BidiText::withoutControls(QString(text[i])).isEmpty())
            continue; // invisible isolate controls
        EXPECT_FALSE(laid.at(i) > left + 0.01 && laid.at(i) < right - 0.01)
            << "character " << i << " stands inside the run in " << text.toStdString();
    }
}

class TextDirectionTable : public ::testing::TestWithParam<LanguageCase> {
protected:
    void TearDown() override { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }
};

// The resolved language sets the application's direction, and a window below the scope lays
// out in it; switching to English and back follows at every change.
TEST_P(TextDirectionTable, LayoutDirectionFollowsTheLanguage)
{
    const LanguageCase row = GetParam();
    QWidget window;
    auto* scope = new LocalizationScope(&window);
    QWidget* child = new QWidget(&window);
    scope->setPreferredLocales({AppLocale::parse(row.tag)});
    ASSERT_NE(scope->catalogue(), nullptr);
    EXPECT_EQ(TextDirection::of(scope->locale()), row.direction);
    EXPECT_EQ(scope->layoutDirection(), row.direction);
    EXPECT_EQ(QGuiApplication::layoutDirection(), row.direction);
    EXPECT_TRUE(waitUntil([&] { return child->layoutDirection() == row.direction; }));

    scope->setPreferredLocales({AppLocale::parse(u"en")});
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    scope->setPreferredLocales({AppLocale::parse(row.tag)});
    EXPECT_EQ(QGuiApplication::layoutDirection(), row.direction);
}

// One sentence of the catalogue with an e-mail address and a number with its unit, laid out in
// the language's direction: the address and the number each stay whole and read left to right,
// they stand in the sentence's order for its readers (the address first: at the right in a
// right-to-left language), and the closing punctuation ends the line at the reader's end.
TEST_P(TextDirectionTable, MixedSentenceKeepsItsLogicalOrder)
{
    const LanguageCase row = GetParam();
    QWidget window;
    auto* scope = new LocalizationScope(&window);
    scope->setPreferredLocales({AppLocale::parse(row.tag)});
    const AppLocalizations* texts = scope->catalogue();
    ASSERT_NE(texts, nullptr);
    const QString sentence = texts->accountCodeSentTo(BidiText::isolateLtr(kEmail)) + QLatin1Char(' ')
                             + texts->dialogClearTrackMessageWithLength(BidiText::isolateLtr(kLength),
                                                                        BidiText::isolateLtr(QStringLiteral("nm")));
    // As the views' text lays it out: in the paragraph direction of the language's layout.
    const LaidOut laid = layOut(sentence, BidiText::paragraphDirection(sentence, QGuiApplication::layoutDirection()));

    const qsizetype email = sentence.indexOf(kEmail);
    const qsizetype length = sentence.indexOf(kLength);
    expectWholeLeftToRight(sentence, laid, email, kEmail.size());
    expectWholeLeftToRight(sentence, laid, length, kLength.size());
    if (row.direction == Qt::RightToLeft)
        EXPECT_GT(laid.at(email), laid.at(length)) << sentence.toStdString();
    else
        EXPECT_LT(laid.at(email), laid.at(length)) << sentence.toStdString();

    const qsizetype last = sentence.size() - 1;
    for (qsizetype i = 0; i < last; ++i) {
        if (row.direction == Qt::RightToLeft)
            EXPECT_LE(laid.at(last), laid.at(i) + 0.01) << "the end is not at the left: " << sentence.toStdString();
        else
            EXPECT_GE(laid.at(last), laid.at(i) - 0.01) << "the end is not at the right: " << sentence.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(CatalogueLanguages, TextDirectionTable, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<LanguageCase>& info) {
                             QString name = QString::fromUtf16(info.param.tag);
                             name.replace(QLatin1Char('-'), QLatin1Char('_'));
                             return name.toStdString();
                         });

TEST(BidiText, IsolatesWrapARunAndLeaveEmptyOnesEmpty)
{
    EXPECT_EQ(BidiText::isolateLtr(u"a@b.c"), QStringLiteral(u"\u2066a@b.c\u2069"));
    EXPECT_EQ(BidiText::isolate(u"Fisk"), QStringLiteral(u"\u2068Fisk\u2069"));
    EXPECT_EQ(BidiText::isolateLtr(u""), QString());
    EXPECT_EQ(BidiText::withoutControls(BidiText::isolateLtr(u"12 nm")), QStringLiteral("12 nm"));
}

// A paragraph reads in its view's direction, except that one without a right-to-left letter
// (a value, a coordinate, an address) reads left to right in a right-to-left view.
TEST(BidiText, ParagraphDirection)
{
    struct Case {
        const char16_t* text;
        Qt::LayoutDirection view;
        Qt::LayoutDirection expected;
    };
    const Case cases[] = {
        {u"ما المقصود بـ SST؟", Qt::RightToLeft, Qt::RightToLeft},
        {u"SST هو", Qt::RightToLeft, Qt::RightToLeft}, // not from the first letter
        {u"שלום", Qt::RightToLeft, Qt::RightToLeft},
        {u"12°34.5′ N", Qt::RightToLeft, Qt::LeftToRight},
        {u"+12.5 kn", Qt::RightToLeft, Qt::LeftToRight},
        {u"skipper@example.com", Qt::RightToLeft, Qt::LeftToRight},
        {u"", Qt::RightToLeft, Qt::LeftToRight},
        {u"ما المقصود", Qt::LeftToRight, Qt::LeftToRight},
        {u"Depth", Qt::LeftToRight, Qt::LeftToRight},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BidiText::paragraphDirection(QStringView(c.text), c.view), c.expected)
            << QString::fromUtf16(c.text).toStdString();
}

} // namespace
