#include "core/data/storage/memory_preference_store.h"
#include "core/ui/settings/view_models/settings_coordinate_formatter.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/ui/widgets/controls/editable_coordinate_text.h"
#include "core/ui/widgets/controls/editable_title_field.h"
#include "core/ui/widgets/controls/secondary_action_button.h"
#include "core/ui/widgets/sheets/detail_group_builder.h"
#include "core/ui/widgets/sheets/detail_row.h"
#include "core/ui/widgets/sheets/detail_row_group.h"
#include "core/ui/widgets/sheets/metadata_row.h"
#include "core/ui/widgets/sheets/sheet_header.h"
#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/styled_text.h"
#include "core/utils/geo/distance_stream_provider.h"
#include "core/utils/geo/geo_point.h"

#include "tests/core/ui/widgets/widget_test_support.h"
#include "tests/support/test_support.h"

#include <QPointer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <type_traits>

namespace {

// A distance source that records what it was asked for and lets the test emit texts.
class FakeDistanceProvider final : public DistanceStreamProvider {
public:
    struct Asked {
        GeoPoint point;
        DistanceTextFormatter formatter;
        QPointer<TextStream> stream;
    };
    std::vector<Asked> asked;

    std::unique_ptr<TextStream> getDistanceStreamForCoordinates(DistanceTextFormatter formatter,
                                                                GeoPoint point) override
    {
        auto stream = std::make_unique<TextStream>();
        asked.push_back({point, std::move(formatter), stream.get()});
        return stream;
    }
    // Emits what the latest stream's formatter makes of the values.
    void emitLatest(const QString& distance, const QString& unit, const QString& key)
    {
        Asked& last = asked.back();
        if (last.stream)
            emit last.stream->text(last.formatter(distance, unit, key));
    }
};

// A window whose scope holds the settings model, its coordinate formatter and the distance
// provider, as the application's scope does.
struct HeaderFixture {
    TestWindow window{QSize(500, 600)};
    MemoryPreferenceStore store;
    SettingsViewModel* settings;
    FakeDistanceProvider* distances;

    HeaderFixture()
    {
        auto* scope = ServiceScope::scopeOf(window.get());
        settings = scope->provide(std::make_unique<SettingsViewModel>(store, QStringLiteral("en_GB")));
        scope->provide<CoordinateFormatter>(std::make_unique<SettingsCoordinateFormatter>(*settings));
        auto provider = std::make_unique<FakeDistanceProvider>();
        distances = provider.get();
        scope->provide(std::move(provider));
        scope->provideExternal<DistanceStreamProvider>(distances);
    }
};

TEST(MetadataRow, TypedPairMovesThePointOtherwiseTheTextComesBack)
{
    struct Case {
        const char* typed;
        std::optional<GeoPoint> edited;
    };
    const Case cases[] = {
        {"45.5, -12.25", GeoPoint{45.5, -12.25}},
        {"45°30'00\"N 012°15'00\"W", GeoPoint{45.5, -12.25}},
        {"north of here", std::nullopt},
        {"91, 10", std::nullopt},
        {"10, 181", std::nullopt},
    };
    for (const Case& c : cases) {
        HeaderFixture f;
        std::vector<GeoPoint> edits;
        auto* row = new MetadataRow(
            {.lat = 10, .lon = 20}, nullptr, [&edits](GeoPoint p) { edits.push_back(p); }, f.window.get());
        row->setGeometry(10, 10, 450, 60);
        f.window.show();
        EditableCoordinateText* field = row->coordinates();
        EXPECT_EQ(field->text(), QStringLiteral("10.0000, 20.0000"));
        field->setFocus();
        ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
        field->selectAll();
        QTest::keyClicks(field, QString::fromUtf8(c.typed));
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_FALSE(field->hasFocus()) << c.typed; // Enter ends the edit
        ASSERT_EQ(edits.size(), c.edited ? 1u : 0u) << c.typed;
        if (c.edited) {
            EXPECT_DOUBLE_EQ(edits[0].lat, c.edited->lat);
            EXPECT_DOUBLE_EQ(edits[0].lon, c.edited->lon);
        } else {
            EXPECT_EQ(field->text(), QStringLiteral("10.0000, 20.0000")) << c.typed;
        }
    }
}

// A formatter that writes the position its own way and can say that its format changed.
class TaggedFormatter final : public CoordinateFormatter {
public:
    QString tag = QStringLiteral("A");
    QString format(GeoPoint point) const override
    {
        return tag + QStringLiteral(" %1/%2").arg(point.lat).arg(point.lon);
    }
};

TEST(MetadataRow, TextComesFromTheScopesFormatterAndFollowsIt)
{
    TestWindow window({500, 300});
    auto* row = new MetadataRow({.lat = -33.5, .lon = 151.25}, nullptr, {}, window.get());
    // No formatter in the view tree: decimal degrees with four decimals.
    EXPECT_EQ(row->coordinates()->text(), QStringLiteral("-33.5000, 151.2500"));

    // Moved under a scope with a formatter: its text, and its new text after each change.
    auto* holder = new QWidget(window.get());
    auto* formatter = (new ServiceScope(holder))->provide<CoordinateFormatter>(std::make_unique<TaggedFormatter>());
    row->setParent(holder);
    EXPECT_EQ(row->coordinates()->text(), QStringLiteral("A -33.5/151.25"));
    static_cast<TaggedFormatter*>(formatter)->tag = QStringLiteral("B");
    EXPECT_EQ(row->coordinates()->text(), QStringLiteral("A -33.5/151.25")); // not yet announced
    emit formatter->formatChanged();
    EXPECT_EQ(row->coordinates()->text(), QStringLiteral("B -33.5/151.25"));
    row->setPosition({.lat = 1, .lon = 2});
    EXPECT_EQ(row->coordinates()->text(), QStringLiteral("B 1/2"));
}

TEST(EditableCoordinateText, SubmitsOncePerEditAndNeverAnUnchangedText)
{
    // Declared before the window: a field still focused when it goes tells its owner.
    std::vector<QString> submitted;
    bool accept = true;
    std::vector<bool> focus;
    TestWindow window({500, 300});
    auto* page = new QWidget(window.get());
    page->setGeometry(window->rect());
    EditableCoordinateText::Options options;
    options.editable = true;
    options.onSubmit = [&](const QString& t) {
        submitted.push_back(t);
        return accept;
    };
    options.onFocusChanged = [&focus](bool f) { focus.push_back(f); };
    auto* field = new EditableCoordinateText(QStringLiteral("1.0000"), options, page);
    field->setGeometry(10, 10, 200, 30);
    window.show();

    auto edit = [&](const QString& typed) {
        field->setFocus();
        EXPECT_TRUE(waitUntil([&] { return field->hasFocus(); }));
        field->selectAll();
        QTest::keyClicks(field, typed);
    };
    // A press outside ends the edit, which submits once.
    edit(QStringLiteral("2.5"));
    clickAt(page, QPoint(400, 200));
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(submitted, std::vector<QString>{QStringLiteral("2.5")});
    // Enter submits and ends the edit; the focus loss does not submit the same entry again.
    submitted.clear();
    edit(QStringLiteral("3.5"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(submitted, std::vector<QString>{QStringLiteral("3.5")});
    // A rejected entry comes back as the shown text, and that is not handed over again.
    submitted.clear();
    accept = false;
    edit(QStringLiteral("abc"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(submitted, std::vector<QString>{QStringLiteral("abc")});
    EXPECT_EQ(field->text(), QStringLiteral("1.0000"));
    // Focus and leave without typing: nothing.
    submitted.clear();
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    clickAt(page, QPoint(400, 200));
    EXPECT_TRUE(submitted.empty());
    // A new text from the owner shows unless the user is editing.
    field->setShownText(QStringLiteral("4.0000"));
    EXPECT_EQ(field->text(), QStringLiteral("4.0000"));
    edit(QStringLiteral("5"));
    field->setShownText(QStringLiteral("6.0000"));
    EXPECT_EQ(field->text(), QStringLiteral("5"));
    EXPECT_EQ(focus, (std::vector<bool>{true, false, true, false, true, false, true, false, true}));
    delete field;
    EXPECT_EQ(focus.back(), false); // going away while edited ends the edit without submitting
    EXPECT_EQ(submitted.size(), 0u);
}

TEST(SheetHeader, DistanceFromTheProviderAndNewStreamsForNewPositions)
{
    HeaderFixture f;
    auto* header = new SheetHeader({.lat = 45.5, .lon = -12.25}, new StyledText(QStringLiteral("Reef"), TextStyle{}),
                                   nullptr, {}, f.window.get());
    header->setGeometry(0, 0, 500, header->sizeHint().height());
    f.window.show();
    ASSERT_EQ(f.distances->asked.size(), 1u);
    EXPECT_EQ(f.distances->asked[0].point.lat, 45.5);
    EXPECT_EQ(f.distances->asked[0].point.lon, -12.25);
    StyledText* distance = header->metadataRow()->distance();
    EXPECT_EQ(distance->text(), QStringLiteral("-")); // nothing known yet
    f.distances->emitLatest(QStringLiteral("12.4"), QStringLiteral("nm"), QStringLiteral("ne"));
    // The number stays whole, left to right, in any language's order of the parts.
    EXPECT_EQ(distance->text(), QStringLiteral(u"\u206612.4\u2069 nm NE"));

    // Without an edit action the coordinates are grey and read-only.
    EXPECT_FALSE(header->metadataRow()->coordinates()->isEditable());
    EXPECT_TRUE(header->metadataRow()->coordinates()->isReadOnly());
    EXPECT_EQ(header->metadataRow()->coordinates()->palette().color(QPalette::Text),
              QColor::fromRgba(AppPalette::kGrey));

    // A new position asks for a new stream and drops the old one.
    header->setPosition({.lat = 46, .lon = -12.25});
    ASSERT_EQ(f.distances->asked.size(), 2u);
    EXPECT_TRUE(f.distances->asked[0].stream.isNull());
    EXPECT_EQ(header->metadataRow()->coordinates()->text(), QStringLiteral("46.0000, -12.2500"));
    header->setPosition({.lat = 46, .lon = -12.25}); // same position: nothing new
    EXPECT_EQ(f.distances->asked.size(), 2u);

    // A new coordinate format shows at once.
    f.settings->setCoordinateFormat(CoordinateFormat::degreesMinutesSeconds);
    EXPECT_EQ(header->metadataRow()->coordinates()->text(), QStringLiteral("46°00'00\"N 12°15'00\"W"));

    // Once the header is gone, a late formatter call answers an empty text.
    DistanceTextFormatter late = f.distances->asked[1].formatter;
    delete header;
    EXPECT_EQ(late(QStringLiteral("1"), QStringLiteral("km"), QStringLiteral("n")), QString());
}

TEST(EditableTitleField, EnterSubmitsAndRenamesFromElsewhereShow)
{
    TestWindow window({400, 200});
    auto* page = new QWidget(window.get());
    page->setGeometry(window->rect());
    std::vector<QString> submitted;
    auto* title = new EditableTitleField(
        QStringLiteral("Reef"), [&submitted](const QString& t) { submitted.push_back(t); }, QStringLiteral("Name"),
        false, page);
    title->setGeometry(10, 10, 300, 40);
    window.show();
    title->setFocus();
    ASSERT_TRUE(waitUntil([&] { return title->hasFocus(); }));
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("Wreck"));
    title->clearFocus(); // losing the focus does not submit
    EXPECT_TRUE(submitted.empty());
    title->setFocus();
    QTest::keyClick(title, Qt::Key_Return);
    EXPECT_EQ(submitted, std::vector<QString>{QStringLiteral("Wreck")});
    title->setTitle(QStringLiteral("Wreck")); // the owner confirms: the text stays
    EXPECT_EQ(title->text(), QStringLiteral("Wreck"));
    title->setTitle(QStringLiteral("Renamed")); // a rename from elsewhere shows
    EXPECT_EQ(title->text(), QStringLiteral("Renamed"));

    auto* readOnly = new EditableTitleField(QStringLiteral("Vessel"), {}, std::nullopt, true, page);
    EXPECT_TRUE(readOnly->isReadOnly());
    EXPECT_FALSE(readOnly->isEnabled());
}

TEST(DetailRows, LeaderDotsGroupsAndBuilder)
{
    const std::pair<double, int> leaders[] = {{61, 10}, {60, 10}, {59.9, 9}, {5, 0}, {0, 0}, {-3, 0}};
    for (const auto& [width, dots] : leaders)
        EXPECT_EQ(DetailRow::leaderDotCount(width), dots) << width;

    DetailGroupBuilder builder;
    builder.add(QStringLiteral("SOG"), QStringLiteral("7.2 kn"));
    builder.addIf(false, QStringLiteral("COG"), QStringLiteral("-"));
    EXPECT_TRUE(builder.hasRows());
    builder.add(QStringLiteral("HDG"), QStringLiteral("181°"));
    builder.add(QStringLiteral("Dest"), QStringLiteral("Brest"));
    const QList<DetailRowData> rows = builder.build();
    static_assert(std::is_const_v<decltype(builder.build())>, "the built rows cannot be changed");
    builder.add(QStringLiteral("ETA"), QStringLiteral("12:00"));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], (DetailRowData{QStringLiteral("SOG"), QStringLiteral("7.2 kn")}));
    EXPECT_EQ(rows[2].label, QStringLiteral("Dest"));
    EXPECT_EQ(builder.build().size(), 4);
    EXPECT_FALSE(DetailGroupBuilder().hasRows());

    TestWindow window({400, 400});
    auto* column = new QWidget(window.get());
    auto* layout = new QVBoxLayout(column);
    auto* empty = new DetailRowGroup(QStringLiteral("Voyage"), {}, column);
    auto* full = new DetailRowGroup(QStringLiteral("Navigation"), DetailGroupBuilder(rows).buildViews(), column);
    layout->addWidget(empty);
    layout->addWidget(full);
    column->resize(400, 400);
    window.show();
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_EQ(empty->size(), QSize(0, 0));
    EXPECT_GT(full->height(), 0);
    // A row's leader is the room the label and value leave, and draws one dot per 6 pixels.
    auto* row = full->findChild<DetailRow*>();
    ASSERT_TRUE(row);
    EXPECT_GT(row->leader()->width(), 100);
}

TEST(SecondaryActionButton, InkWithoutATint)
{
    TestWindow window({300, 300});
    auto* plain = new SecondaryActionButton(AppIcons::kShare, {}, std::nullopt, window.get());
    auto* red = new SecondaryActionButton(AppIcons::kDelete, {}, QColor::fromRgba(AppPalette::kDestructiveRed),
                                          window.get());
    EXPECT_EQ(plain->tint(), QColor::fromRgba(AppPalette::kInk));
    EXPECT_EQ(plain->fillColor(), AppPalette::withAlpha(AppPalette::kInk, 20));
    EXPECT_EQ(red->fillColor(), AppPalette::withAlpha(AppPalette::kDestructiveRed, 20));
    EXPECT_EQ(plain->width(), qRound(AppScale::of(window.get(), 52)));
}

} // namespace
