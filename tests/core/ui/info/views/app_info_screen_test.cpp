// The information screen offscreen: its two layouts by window width, the questions' cards and
// their spans, the wide list's choice, the support card's links and the pre-release banner.
#include "core/ui/info/views/app_info_screen.h"
#include "core/ui/info/views/experimental_pre_release_banner.h"
#include "core/ui/info/views/faq_answer.h"
#include "core/ui/info/views/faq_card.h"
#include "core/ui/widgets/controls/expandable_surface.h"
#include "core/ui/widgets/controls/sidebar_nav_item.h"
#include "core/ui/widgets/controls/tap_area.h"
#include "core/ui/widgets/layout/wide_split_detail.h"
#include "core/ui/widgets/layout/wide_split_view.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/styled_text.h"
#include "tests/core/ui/widgets/widget_test_support.h"
#include "tests/core/utils/telemetry/recorded_spans.h"
#include "tests/support/manual_animation_driver.h"
#include "tests/support/test_support.h"

#include <QPointer>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

using namespace span_attributes;

QList<FaqItem> questions(int count)
{
    QList<FaqItem> items;
    for (int i = 0; i < count; ++i)
        items.append({QStringLiteral("q%1Question").arg(i), QStringLiteral("Question %1?").arg(i),
                      QStringLiteral("First line %1\nsecond line").arg(i), std::nullopt});
    return items;
}

// A shown window with the screen in it, and a record of what the screen does outwards: emails
// started and links opened. The screen's callbacks hold a pointer to this object, so it has to
// stay at the address where it was built.
struct Screen {
    // The count is shared with the question callback so that a test can change it afterwards. The
    // terms link is read once, here, so another link needs another Screen.
    explicit Screen(QSize size, std::shared_ptr<int> count = std::make_shared<int>(3),
                    std::shared_ptr<QUrl> terms = std::make_shared<QUrl>("javascript:alert(1)"))
        : window(size), count(count)
    {
        // The callback reads the number when it is called, not when it is made, so a new count
        // takes effect the next time the screen asks for its questions.
        screen = new AppInfoScreen([count](const AppLocalizations&) { return questions(*count); },
                                   [this]() -> QCoro::Task<> {
                                       // The coroutine never suspends, so each run is counted and
                                       // finished before the click that started it returns to the
                                       // test.
                                       ++emails;
                                       co_return;
                                   },
                                   {QUrl("https://example.invalid/privacy-policy"), *terms}, window.get(),
                                   [this](const QUrl& url) { opened << url; });
        // The size is set before the window shows, so the layout for the width under test is the
        // one shown. Tests that change the width later resize the window and the screen
        // separately.
        screen->resize(size);
        window.show();
    }

    QStringList sectionLabels() const
    {
        QStringList labels;
        for (StyledText* label : screen->findChildren<StyledText*>(QStringLiteral("SectionLabel")))
            labels << label->text();
        return labels;
    }

    TestWindow window;
    // Change the number through the pointer. Putting another pointer here would leave the screen's
    // callback reading the old one.
    std::shared_ptr<int> count;
    AppInfoScreen* screen = nullptr;
    int emails = 0;
    QList<QUrl> opened;
};

TEST(AppInfoScreen, TheLayoutFollowsTheWindowWidthAt800)
{
    // 799 and 800 are the two sides of the limit: the last width that is stacked and the first
    // that is wide.
    Screen narrow({799, 700});
    EXPECT_FALSE(narrow.screen->isWide());
    EXPECT_EQ(narrow.screen->findChildren<FaqCard*>().size(), 3);
    // The stacked layout shows its section labels in capitals, while the wide list below has
    // "Support & Legal".
    EXPECT_EQ(narrow.sectionLabels(), (QStringList{"FREQUENTLY ASKED QUESTIONS", "SUPPORT & LEGAL"}));
    EXPECT_NE(narrow.screen->findChild<QWidget*>(QStringLiteral("AppInfoVersion")), nullptr);

    Screen wide({800, 700});
    EXPECT_TRUE(wide.screen->isWide());
    auto* view = qobject_cast<WideSplitView*>(wide.screen->body());
    ASSERT_NE(view, nullptr);
    // Three questions and the support entry, which comes last.
    ASSERT_EQ(view->entries().size(), 4);
    // The support entry keeps the catalogue's own case.
    EXPECT_EQ(view->entries().last()->titleText()->text(), "Support & Legal");
    EXPECT_EQ(view->selectedIndex(), 0);

    // Crossing the width builds the other layout.
    wide.window->resize(700, 700);
    wide.screen->resize(700, 700);
    EXPECT_FALSE(wide.screen->isWide());
    EXPECT_EQ(wide.screen->findChildren<FaqCard*>().size(), 3);
}

TEST(AppInfoScreen, ChoosingAnEntryShowsItsAnswerAndAShorterListShowsTheSupportEntry)
{
    RecordedTelemetry telemetry;
    Screen wide({1000, 700});
    auto* view = qobject_cast<WideSplitView*>(wide.screen->body());
    ASSERT_NE(view, nullptr);
    // Index 2 is the last of the three questions; index 3 is the support entry.
    QTest::mouseClick(view->entries()[2], Qt::LeftButton);
    EXPECT_EQ(wide.screen->selectedIndex(), 2);
    EXPECT_EQ(view->selectedIndex(), 2);
    auto* answer = view->detail()->findChild<FaqAnswer*>();
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->text(), "First line 2\nsecond line");
    // Showing an answer in the list records nothing.
    EXPECT_TRUE(telemetry.spans().empty());

    // Built again with one question: the support entry shows, the choice is not rewritten.
    *wide.count = 1;
    // Going below 800 and back makes the screen build the wide layout anew, and that is when the
    // changed count is read.
    wide.window->resize(700, 700);
    wide.screen->resize(700, 700);
    wide.window->resize(1000, 700);
    wide.screen->resize(1000, 700);
    // The view found earlier belonged to the layout that was replaced, so it has to be looked up
    // again before use.
    view = qobject_cast<WideSplitView*>(wide.screen->body());
    ASSERT_NE(view, nullptr);
    // One question leaves index 0 for it and index 1 for support. The remembered choice 2 is past
    // the end, so the view shows 1 while the screen goes on holding 2.
    EXPECT_EQ(view->selectedIndex(), 1);
    EXPECT_NE(view->detail()->findChild<SupportCard*>(), nullptr);
    EXPECT_EQ(wide.screen->selectedIndex(), 2);
}

TEST(AppInfoScreen, AnEmptyListShowsOnlyTheSupportSection)
{
    Screen narrow({600, 700}, std::make_shared<int>(0));
    EXPECT_TRUE(narrow.screen->findChildren<FaqCard*>().isEmpty());
    // The stacked layout keeps both headings even without a card. Only the wide list shrinks to
    // the support entry alone.
    EXPECT_EQ(narrow.sectionLabels().size(), 2);
    Screen wide({1000, 700}, std::make_shared<int>(0));
    auto* view = qobject_cast<WideSplitView*>(wide.screen->body());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->entries().size(), 1);
    EXPECT_TRUE(view->entries()[0]->isSelected());
    EXPECT_NE(view->detail()->findChild<SupportCard*>(), nullptr);
}

TEST(AppInfoScreen, EachOpeningOfACardRecordsItsSpanAndClosingRecordsNone)
{
    // Animations advance only through runFor() here, so the driver has to exist before the screen
    // that uses it.
    ManualAnimationDriver animations;
    RecordedTelemetry telemetry;
    Screen narrow({600, 900});
    FaqCard* card = narrow.screen->findChildren<FaqCard*>().at(1);
    TapArea* header = card->surface()->header();
    // The taps go open, close, open, close. That leaves the card closed after two openings, hence
    // two spans. Running the animations after each tap lets one change play out before the next.
    for (int tap = 0; tap < 4; ++tap) {
        QTest::mouseClick(header, Qt::LeftButton);
        animations.runFor(400);
    }
    EXPECT_FALSE(card->isExpanded());
    ASSERT_EQ(telemetry.spans().size(), 2u);
    // The fifth tap opens the card again, so that its answer can be measured and the loop at the
    // end also checks this opening's span.
    QTest::mouseClick(header, Qt::LeftButton);
    animations.runFor(400);
    // Layout work still waiting in the event queue has to run before the heights are read.
    drainPostedEvents();
    // The whole answer shows, every line of it.
    auto* answer = card->findChild<FaqAnswer*>();
    ASSERT_NE(answer, nullptr);
    // An answer lower than its text needs at this width would be cut off.
    EXPECT_GE(answer->height(), answer->heightForWidth(answer->width()));
    EXPECT_EQ(answer->shownLines(), (QStringList{"First line 1", "second line"}));
    for (const SpanRecord& span : telemetry.spans()) {
        EXPECT_EQ(span.name, "faq_item_opened");
        EXPECT_EQ(telemetry.eventAttributes(span), (std::vector<TelemetryAttribute>{text("faq_id", "q1Question")}));
    }
}

TEST(AppInfoScreen, TheSupportCardOpensWebPagesOnlyAndRunsTheEmailAction)
{
    // `opened` tells whether a click on the terms link reaches the opener callback.
    struct Case {
        const char* terms;
        bool opened;
    };
    for (const Case& c : {Case{"javascript:alert(1)", false}, Case{"file:///etc/passwd", false},
                          Case{"http://example.invalid/terms", false}, Case{"http://127.0.0.1:8080/terms", true},
                          Case{"https://example.invalid/terms", true}}) {
        SCOPED_TRACE(c.terms);
        // A new Screen for each link starts with an empty `opened`, so the count of 1 or 0 belongs
        // to this case alone.
        Screen screen({600, 900}, std::make_shared<int>(3), std::make_shared<QUrl>(QString::fromLatin1(c.terms)));
        auto* card = screen.screen->findChild<SupportCard*>();
        ASSERT_NE(card, nullptr);
        QTest::mouseClick(card->termsLink(), Qt::LeftButton);
        EXPECT_EQ(screen.opened.size(), c.opened ? 1 : 0);
    }
    Screen narrow({600, 900});
    auto* card = narrow.screen->findChild<SupportCard*>();
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card->privacyLink(), Qt::LeftButton);
    EXPECT_EQ(narrow.opened, (QList<QUrl>{QUrl("https://example.invalid/privacy-policy")}));
    // Two clicks must give two runs: the first has already finished when the second arrives.
    QTest::mouseClick(card->emailLink(), Qt::LeftButton);
    QTest::mouseClick(card->emailLink(), Qt::LeftButton);
    EXPECT_EQ(narrow.emails, 2);
}

// The catalogue's own support texts, in the card's order.
QStringList supportTexts(const AppLocalizations& texts)
{
    return {texts.privacyPolicy(), texts.termsOfUse(), texts.supportMessage(), texts.emailTeam()};
}

// Makes the given language the only preferred one in the window's own scope. It returns void
// because ASSERT_NE needs that, and a failed assertion leaves only this helper: the calling test
// carries on.
void setLanguage(QWidget* window, const char* code)
{
    // Only a direct child counts, so a scope deeper in the window is not changed by mistake.
    auto* scope = window->findChild<LocalizationScope*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(scope, nullptr);
    scope->setPreferredLocales({AppLocale::parse(QString::fromLatin1(code))});
}

TEST(AppInfoScreen, TheSupportCardSpeaksTheCataloguesLanguageInBothLayoutsAndFollowsAChange)
{
    struct Case {
        const char* name;
        QSize size;
    };
    // One width on each side of 800, so the same expectations run against both layouts.
    for (const Case& c : {Case{"stacked", {600, 900}}, Case{"wide", {1000, 700}}}) {
        for (const char* language : {"ar", "ja", "da", "he", "zh-Hant-TW"}) {
            SCOPED_TRACE(std::string(c.name) + " " + language);
            // Without questions the support entry is the selected one in the wide list, so the
            // card exists in both layouts without a click.
            Screen screen(c.size, std::make_shared<int>(0));
            setLanguage(screen.window.get(), language);
            // The card is looked up only after the pending events have run, so the pointer is to
            // the card that stands after the language change.
            drainPostedEvents();
            auto* card = screen.screen->findChild<SupportCard*>();
            ASSERT_NE(card, nullptr);
            const AppLocalizations* texts = AppLocalizations::of(screen.window.get());
            ASSERT_NE(texts, nullptr);
            // The expected texts come from the localizations the window resolved, so the check
            // holds whichever catalogue a tag such as zh-Hant-TW leads to.
            EXPECT_EQ(card->texts(), supportTexts(*texts));
            EXPECT_EQ(card->privacyLink()->accessibleName(), texts->privacyPolicy());
            EXPECT_EQ(card->emailLink()->accessibleName(), texts->emailTeam());
        }
    }
}

TEST(AppInfoScreen, EachSectionLabelKeepsSixteenAboveWhatFollowsAndShowsItsTextWhole)
{
    for (const char* language : {"en", "ar", "he", "ja"}) {
        SCOPED_TRACE(language);
        // The great height leaves both sections room, so the window does not squeeze the labels
        // being measured.
        Screen narrow({600, 3000});
        setLanguage(narrow.window.get(), language);
        drainPostedEvents();
        const QList<StyledText*> labels = narrow.screen->findChildren<StyledText*>(QStringLiteral("SectionLabel"));
        ASSERT_EQ(labels.size(), 2);
        // Paired by index with the labels: the first card follows label 0, the support card label
        // 1. value(0) gives a null pointer when there is no card, which the assertion in the loop
        // reports.
        const QList<QWidget*> below{narrow.screen->findChildren<FaqCard*>().value(0),
                                    narrow.screen->findChild<SupportCard*>()};
        for (int i = 0; i < 2; ++i) {
            ASSERT_NE(below[i], nullptr);
            StyledText* label = labels[i];
            // contentsRect() is in the label's own coordinates. Moving it by the label's position
            // makes it comparable with the geometry of the widget below, provided both have the
            // same parent.
            const QRect text = label->contentsRect().translated(label->pos());
            // The text's own box holds all of it, and 16 (scaled) stay free under it.
            EXPECT_GE(text.height(), label->heightForWidth(label->width()) - label->contentsMargins().bottom());
            EXPECT_FALSE(label->isTruncated());
            // QRect::bottom() is the last row inside the box, so 1 is added to get the first free
            // one. A box from row 10 with height 20 has bottom 29, and the gap is counted from 30.
            EXPECT_EQ(below[i]->geometry().top() - (text.bottom() + 1), qRound(AppScale::of(label, 16)));
        }
    }
}

TEST(SupportCard, BuiltBeforeItIsPlacedReadsItsTextsOnceItFindsAScopeAndAtEachLanguageChange)
{
    TestWindow window({600, 400});
    setLanguage(window.get(), "ar");
    // Without a parent the holder belongs to no window, so the card inside it has no scope to find
    // yet.
    auto* holder = new QWidget;
    auto* card = new SupportCard({QUrl("https://example.invalid/p"), QUrl("https://example.invalid/t")}, {}, holder);
    // Before there is a catalogue the list still has its four places, each an empty string.
    EXPECT_EQ(card->texts(), (QStringList{QString(), QString(), QString(), QString()}));
    holder->setParent(window.get());
    holder->setGeometry(window->rect());
    window.show();
    holder->show();
    EXPECT_EQ(card->texts(), supportTexts(*AppLocalizations::of(window.get())));
    // The same card takes the new language without being built again, and without the event queue
    // being drained first.
    setLanguage(window.get(), "ja");
    EXPECT_EQ(card->texts(), supportTexts(*AppLocalizations::of(window.get())));
}

TEST(SupportCard, TheLinkRowSpreadsItsFreeSpaceEvenlyAroundTheLinks)
{
    struct Case {
        const char* language;
        Qt::LayoutDirection direction;
    };
    for (const Case& c : {Case{"en", Qt::LeftToRight}, Case{"ar", Qt::RightToLeft}}) {
        SCOPED_TRACE(c.language);
        TestWindow window({700, 400});
        setLanguage(window.get(), c.language);
        // Set on the window, from which the card inherits it; the test does not count on the
        // language to turn the row round.
        window->setLayoutDirection(c.direction);
        auto* card = new SupportCard({QUrl("https://example.invalid/p"), QUrl("https://example.invalid/t")}, {},
                                     window.get());
        card->setGeometry(0, 0, 700, 300);
        window.show();
        QWidget* row = card->linkRow();
        auto* separator = row->findChild<QWidget*>(QStringLiteral("SupportLinkSeparator"));
        ASSERT_NE(separator, nullptr);
        // In reading order: privacy policy, separator, terms of use.
        QList<QRect> boxes{card->privacyLink()->geometry(), separator->geometry(), card->termsLink()->geometry()};
        if (c.direction == Qt::RightToLeft) {
            // In right-to-left order the first link is the rightmost. Reversing the boxes puts
            // them in order from left to right, so the same sums below serve both directions.
            EXPECT_GT(boxes[0].left(), boxes[2].left());
            std::reverse(boxes.begin(), boxes.end());
        }
        // Free space F over three children: F/6 at each end, F/3 between neighbours.
        const double start = boxes[0].left();
        // right() is the last column inside a box, so the gap starts one further on. With F = 300
        // there are 50 at each end and 100 between neighbours.
        const double between1 = boxes[1].left() - (boxes[0].right() + 1);
        const double between2 = boxes[2].left() - (boxes[1].right() + 1);
        const double end = row->width() - (boxes[2].right() + 1);
        // More than 20 at the end means F is over 120. With next to no free space, the tolerance
        // of 2 would let the following checks pass whatever the spread.
        EXPECT_GT(start, 20);
        EXPECT_NEAR(between1, 2 * start, 2);
        EXPECT_NEAR(between2, 2 * start, 2);
        EXPECT_NEAR(end, start, 2);
        // The separator is a line 1 wide with 8 (scaled) on either side, 16 high, centred on the links.
        EXPECT_EQ(separator->contentsRect().width(), 1);
        // At scale 1 this is 17: the line and 8 on each side. The margins belong to the widget, so
        // they are not part of the free space measured above.
        EXPECT_EQ(separator->width(), 1 + 2 * qRound(AppScale::of(card, 8)));
        EXPECT_EQ(separator->height(), qRound(AppScale::of(card, 16)));
        // center() works in whole pixels, so boxes of odd and even height can differ by 1.
        EXPECT_NEAR(separator->geometry().center().y(), card->privacyLink()->geometry().center().y(), 1);
    }
}

TEST(SupportCard, TheLinksShareANarrowRowEquallyAndWrap)
{
    TestWindow window({260, 400});
    auto* card = new SupportCard({QUrl("https://example.invalid/p"), QUrl("https://example.invalid/t")}, {},
                                 window.get());
    setLanguage(window.get(), "fil");
    // At 200 wide the labels do not fit side by side on one line each, which is what makes the row
    // divide its width.
    card->setGeometry(0, 0, 200, 300);
    window.show();
    const QRect privacy = card->privacyLink()->geometry();
    const QRect terms = card->termsLink()->geometry();
    EXPECT_EQ(privacy.width(), terms.width());
    EXPECT_LE(terms.right(), card->linkRow()->width());
    // Neither label is cut: each wraps inside its share.
    for (StyledText* label : card->linkRow()->findChildren<StyledText*>()) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_FALSE(label->isTruncated());
        // A label that wraps needs more height; at less than heightForWidth() its last line would
        // be cut.
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    }
}

TEST(ExperimentalPreReleaseBanner, LiesNearTheBottomCentreAndTakesNoPointerInput)
{
    TestWindow window({900, 700});
    // Fills the window beneath the banner. Siblings stack in the order they are created, so the
    // banner made after it lies on top.
    auto* target = new TapArea(window.get());
    int taps = 0;
    target->setOnTap([&taps] { ++taps; });
    target->setGeometry(window->rect());
    auto* banner = new ExperimentalPreReleaseBanner(window.get());
    window.show();
    // Nothing in the test sizes the banner: it takes the window's whole area by itself, and again
    // after the resize at the end.
    EXPECT_EQ(banner->geometry(), window->rect());
    const QRectF pill = banner->pillRect();
    EXPECT_NEAR(pill.center().x(), 450, 1);
    // 10 units (scaled with the window) above the bottom edge, raised by 70 % of its height.
    const double ten = AppScale::of(banner, 10);
    // At scale 1 the next check could not tell a scaled 10 from a fixed one, so the window size
    // has to give another scale.
    EXPECT_NE(ten, 10) << "a window this size is not at scale 1";
    // With a scaled distance of 9 and a pill 40 high, the lower edge would lie at 700 - 9 - 28 =
    // 663.
    EXPECT_NEAR(pill.bottom(), 700 - ten - 0.7 * pill.height(), 0.01);
    EXPECT_TRUE(banner->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The click lands in the middle of the pill and still has to reach the tap area beneath.
    clickAt(window.get(), pill.center().toPoint());
    EXPECT_EQ(taps, 1);
    window->resize(500, 400);
    EXPECT_EQ(banner->geometry(), window->rect());
}

} // namespace
