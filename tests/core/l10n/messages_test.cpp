/*
 * Pins down the exact wording of catalogue messages, above all those with parameters. English is
 * checked in detail on one shared instance, while the other languages are covered by tables of
 * expected texts and by loops over the built catalogues for rules that hold in each of them. A
 * table may name a language the build lacks; such a row is passed over unless isRequiredLanguage
 * says the language must be there.
 */
#include "core/l10n/app_localizations_en.h"

#include "tests/core/l10n/catalogue_test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Constant and shared by the English tests, so no test can change what another one sees.
const AppLocalizationsEn kEn;

TEST(Messages, PointDefaultNameWritesTheNumberInPlainDecimal)
{
    // Zero and negative numbers are written as they are, with no special wording and the sign
    // after the hash.
    EXPECT_EQ(kEn.pointDefaultName(0), u"Point #0");
    EXPECT_EQ(kEn.pointDefaultName(12), u"Point #12");
    EXPECT_EQ(kEn.pointDefaultName(-7), u"Point #-7");
    EXPECT_EQ(kEn.pointDefaultName(1234567), u"Point #1234567"); // no grouping separators
}

// Spot checks of single messages, one row each: where a language puts a parameter, its own
// words around it, and ASCII digits in every script.
struct SpotCheck {
    const char* language;
    // A label for the failure output only; the call itself is made by text.
    const char* message;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    QString (*text)(const AppLocalizations& catalogue);
    const char* expected;
};

// Two Japanese rows expect the same line: one passes the direction as a literal, the other takes
// it from compassDirection, so together they show whether the line or the direction is at fault.
// toUpper() leaves the Japanese fish name as it is, because the script has no letter case.
const SpotCheck kSpotChecks[] = {
    {"ar", "pointDefaultName(2024)", [](const AppLocalizations& c) { return c.pointDefaultName(2024); }, "نقطة #2024"},
    {"ar", "vesselTimeAgoSeconds(7)", [](const AppLocalizations& c) { return c.vesselTimeAgoSeconds(7); },
     "منذ 7 ثانية"},
    {"ar", "vesselUnnamed(366999712)", [](const AppLocalizations& c) { return c.vesselUnnamed(366999712); },
     "MMSI 366999712"},
    {"es", "vesselTimeAgoMinutes(5)", [](const AppLocalizations& c) { return c.vesselTimeAgoMinutes(5); },
     "hace 5 min"},
    {"es", "vesselTimeAgoSeconds(0)", [](const AppLocalizations& c) { return c.vesselTimeAgoSeconds(0); },
     "hace 0 seg"},
    // A blank before the colon.
    {"fr", "shareWaypointMessage(p-1)", [](const AppLocalizations& c) { return c.shareWaypointMessage(u"p-1"_s); },
     "Lien de coordonnées pour p-1 : "},
    {"ja", "pointDefaultName(12)", [](const AppLocalizations& c) { return c.pointDefaultName(12); }, "ポイント #12"},
    {"ja", "pointDistanceBearing(12.5, nm, 北東)",
     [](const AppLocalizations& c) { return c.pointDistanceBearing(u"12.5"_s, u"nm"_s, QStringLiteral("北東")); },
     "12.5 nm 北東"},
    {"ja", "pointDistanceBearing(12.5, nm, compassDirection(ne))",
     [](const AppLocalizations& c) { return c.pointDistanceBearing(u"12.5"_s, u"nm"_s, c.compassDirection(u"ne"_s)); },
     "12.5 nm 北東"},
    {"ja", "openSpeciesMap(fishWahooName)",
     [](const AppLocalizations& c) { return c.openSpeciesMap(c.fishWahooName().toUpper()); },
     "カマスサワラ のマップを開く"},
    {"ja", "accountCodeSentTo(a@b.c)", [](const AppLocalizations& c) { return c.accountCodeSentTo(u"a@b.c"_s); },
     "a@b.c に送信したコードを入力してください。"},
    {"th", "pointDefaultName(2024)", [](const AppLocalizations& c) { return c.pointDefaultName(2024); }, "จุด #2024"},
    {"th", "settingsNmeaScanFoundCount(12)", [](const AppLocalizations& c) { return c.settingsNmeaScanFoundCount(12); },
     "เพิ่มแหล่งข้อมูล 12 รายการแล้ว"},
    {"tr", "pointDefaultName(0)", [](const AppLocalizations& c) { return c.pointDefaultName(0); }, "Nokta #0"},
    {"tr", "pointDistanceBearing(3.4, km, GB)",
     [](const AppLocalizations& c) { return c.pointDistanceBearing(u"3.4"_s, u"km"_s, u"GB"_s); }, "3.4 km GB"},
    {"tr", "vesselUnknownType(0)", [](const AppLocalizations& c) { return c.vesselUnknownType(0); }, "Tür 0"},
};

TEST(Messages, EachLanguageAnswersItsOwnWordingAndOrder)
{
    for (const SpotCheck& row : kSpotChecks) {
        const QString code = QString::fromUtf8(row.language);
        const auto catalogue = createCatalogue(code);
        // No catalogue means the language is not built. That is accepted for an optional language
        // and fails for a required one; either way the row must end here, since the pointer is
        // dereferenced below.
        if (!catalogue) {
            EXPECT_FALSE(isRequiredLanguage(code)) << row.language;
            continue;
        }
        // toStdString() gives UTF-8, the encoding of the table's literals.
        EXPECT_EQ(row.text(*catalogue).toStdString(), row.expected) << row.language << " " << row.message;
    }
}

TEST(Messages, PointDefaultNameEndsWithHashAndNumberInEveryLanguage)
{
    for (const CatalogueLanguage& language : builtCatalogueLanguages()) {
        const QString text = language.create()->pointDefaultName(-42);
        EXPECT_TRUE(text.endsWith(u" #-42")) << text.toStdString();
        // The ending checked above is itself five characters long, so a longer text has at least
        // one character in front of it.
        EXPECT_GT(text.size(), 5) << text.toStdString(); // the word for point comes first
    }
}

TEST(Messages, PointDistanceBearingInEnglish)
{
    EXPECT_EQ(kEn.pointDistanceBearing(u"12.5"_s, u"nm"_s, u"NE"_s), u"12.5 nm NE");
    EXPECT_EQ(kEn.pointDistanceBearing(u"3.4"_s, u"km"_s, u"SW"_s), u"3.4 km SW");
    // An unknown bearing code leaves the line ending with the blank after the unit.
    EXPECT_EQ(kEn.pointDistanceBearing(u"3.4"_s, u"km"_s, kEn.compassDirection(u"N"_s)), u"3.4 km ");
}

// The distance line reads well in every language with a direction and without one (a bearing
// that cannot be told gives the empty direction): distance and unit first, the direction last,
// so nothing dangles when it is empty.
TEST(Messages, PointDistanceBearingReadsWellWithAndWithoutADirection)
{
    for (const CatalogueLanguage& language : builtCatalogueLanguages()) {
        const auto catalogue = language.create();
        const std::string code = language.code.toString().toStdString();
        // The direction is inserted as given; the line does not require one of the known
        // abbreviations.
        EXPECT_EQ(catalogue->pointDistanceBearing(u"1.0"_s, u"mi"_s, u"X"_s), u"1.0 mi X") << code;
        const QString none = catalogue->compassDirection(u"unknown"_s);
        EXPECT_TRUE(none.isEmpty()) << code;
        // trimmed() allows for the blank left beside the empty direction: "1.0 mi " becomes "1.0
        // mi". Any other leftover, such as a dash or a comma, would still fail.
        EXPECT_EQ(catalogue->pointDistanceBearing(u"1.0"_s, u"mi"_s, none).trimmed(), u"1.0 mi") << code;
    }
}

// The eight directions of one language, spelled as that catalogue abbreviates them.
struct CompassRow {
    const char* language;
    // Paired by index with the choices array of the test below, so the order must be the same in
    // both. A row with fewer than eight texts would end in null pointers.
    const char* texts[8]; // n ne e se s sw w nw
};

// A newly built language needs a row here, or the count at the end of the test fails. Codes are
// written as AppLocale::toString() gives them, hence zh_Hant with an underscore.
const CompassRow kCompass[] = {
    {"en", {"N", "NE", "E", "SE", "S", "SW", "W", "NW"}},
    {"ar", {"ش", "ش ر", "ش", "ج ر", "ج", "ج غ", "غ", "ش غ"}},
    {"da", {"N", "NØ", "Ø", "SØ", "S", "SV", "V", "NV"}},
    {"es", {"N", "NE", "E", "SE", "S", "SO", "O", "NO"}},
    {"fil", {"N", "NE", "E", "SE", "S", "SW", "W", "NW"}},
    {"fr", {"N", "NE", "E", "SE", "S", "SO", "O", "NO"}},
    {"he", {"צ", "צ־מז", "מז", "ד־מז", "ד", "ד־מע", "מע", "צ־מע"}},
    {"id", {"U", "TL", "T", "TG", "S", "BD", "B", "BL"}},
    {"it", {"N", "NE", "E", "SE", "S", "SO", "O", "NO"}},
    {"ja", {"北", "北東", "東", "南東", "南", "南西", "西", "北西"}},
    {"ko", {"북", "북동", "동", "남동", "남", "남서", "서", "북서"}},
    {"pt", {"N", "NE", "L", "SE", "S", "SO", "O", "NO"}},
    {"th", {"น", "ตอ.น.", "ตอ.", "ตอ.ต.", "ต.", "ต.ต.", "ต.", "ต.น."}},
    {"tr", {"K", "KD", "D", "GD", "G", "GB", "B", "KB"}},
    {"zh", {"北", "东北", "东", "东南", "南", "西南", "西", "西北"}},
    {"zh_Hant", {"北", "東北", "東", "東南", "南", "西南", "西", "西北"}},
};

TEST(Messages, CompassDirectionAnswersEachListedChoiceAndEmptyOtherwise)
{
    const char* choices[8] = {"n", "ne", "e", "se", "s", "sw", "w", "nw"};
    int checked = 0;
    for (const CompassRow& row : kCompass) {
        const auto catalogue = createCatalogue(QString::fromUtf8(row.language));
        if (!catalogue) {
            EXPECT_FALSE(isRequiredLanguage(QString::fromUtf8(row.language))) << row.language;
            continue;
        }
        // Index 1, for example, asks for ne and expects NØ in Danish and TL in Indonesian.
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(catalogue->compassDirection(QString::fromUtf8(choices[i])).toStdString(), row.texts[i])
                << row.language << " " << choices[i];
        }
        // Near misses show that a choice must match exactly: capitals, a full word, a longer code
        // and a leading blank all give the empty text. So does the word other, which names the
        // default branch of a select message and is not a direction.
        for (const char* other : {"N", "NE", "north", "", "other", "nne", " n"})
            EXPECT_EQ(catalogue->compassDirection(QString::fromUtf8(other)), QString())
                << row.language << " '" << other << "'";
        ++checked;
    }
    // Rows without a catalogue were not counted, so equal numbers mean that the built languages
    // all had a row checked.
    EXPECT_EQ(checked, qsizetype(builtCatalogueLanguages().size()));
}

TEST(Messages, IntegersAreAsciiDigitsInEveryLanguage)
{
    for (const CatalogueLanguage& language : builtCatalogueLanguages()) {
        const auto catalogue = language.create();
        const std::string code = language.code.toString().toStdString();
        // The whole text is compared because MMSI and the number read the same in each catalogue.
        EXPECT_EQ(catalogue->vesselUnnamed(123456789), u"MMSI 123456789") << code;
        // Here the words differ between languages, so only the number is looked for.
        EXPECT_TRUE(catalogue->settingsNmeaScanFoundCount(3).contains(u'3')) << code;
        // The sign must be the ASCII hyphen directly before the digits; a typographic minus or a
        // direction mark in between would fail.
        EXPECT_TRUE(catalogue->vesselTimeAgoSeconds(-15).contains(u"-15")) << code;
        // Uses all ten digits and would fail if a grouping separator were put between them.
        EXPECT_TRUE(catalogue->vesselUnknownType(1234567890).contains(u"1234567890")) << code;
        // 9876543210 needs more than 32 bits, hence the LL suffix.
        for (const QString& text : {catalogue->pointDefaultName(9876543210LL), catalogue->vesselTimeAgoMinutes(59)}) {
            for (QChar c : text)
                EXPECT_FALSE(c.isDigit() && (c < u'0' || c > u'9')) << code << " " << text.toStdString();
        }
    }
}

TEST(Messages, EnglishParametrisedTexts)
{
    EXPECT_EQ(kEn.settingsNmeaScanFoundCount(3), u"Added 3 sources");
    EXPECT_EQ(kEn.settingsNmeaScanFound(u"Plotter"_s), u"Added Plotter");
    EXPECT_EQ(kEn.settingsNmeaScanProgress(u"192.168.1.20:10110"_s), u"Scanning 192.168.1.20:10110");
    // The length arrives as finished text, so its rounding and decimal sign are the caller's
    // business.
    EXPECT_EQ(kEn.dialogClearTrackMessageWithLength(u"0.25"_s, u"nm"_s),
              u"Are you sure you want to delete the 0.25 nm track of where you've been from the chart?");
    // Characters outside ASCII in a parameter must come through unchanged.
    EXPECT_EQ(kEn.accountCodeSentTo(QStringLiteral("jörg@bücher.de")),
              QStringLiteral("Enter the code we emailed to jörg@bücher.de."));
    EXPECT_EQ(kEn.dialogDeletePointsMessageShared(u"a@b.c"_s),
              u"Are you sure you want to delete all point markers in the a@b.c account? This removes them for every "
              u"device on that plan.");
    EXPECT_EQ(kEn.dialogDeleteAllRoutesOwnerOnlyMessage(u"a@b.c"_s),
              u"Only the owner of the a@b.c professional plan can delete all routes.");
    // The blank at the end belongs to the message and separates it from a link put after it.
    EXPECT_EQ(kEn.shareWaypointMessage(u"p-1"_s), u"Coordinate link for p-1: ");
    EXPECT_EQ(kEn.shareRouteMessage(), u"Route link: ");
    // The message supplies its own words in capitals but does not change the name, so the caller
    // has to upper-case it.
    EXPECT_EQ(kEn.openSpeciesMap(kEn.fishWahooName().toUpper()), u"OPEN WAHOO MAP");
    EXPECT_EQ(kEn.vesselUnnamed(123456789), u"MMSI 123456789");
    EXPECT_EQ(kEn.vesselUnknownType(0), u"Type 0");
    EXPECT_EQ(kEn.vesselTimeAgoSeconds(0), u"0 sec ago");
    EXPECT_EQ(kEn.vesselTimeAgoMinutes(5), u"5 min ago");
    // The plus or minus is part of the parameter; the message only adds the unit.
    EXPECT_EQ(kEn.vesselRateOfTurnValue(u"+2.5"_s), QStringLiteral("+2.5°/min"));
    EXPECT_EQ(kEn.vesselRateOfTurnValue(u"-0.5"_s), QStringLiteral("-0.5°/min"));
}

TEST(Messages, EnglishTextsKeepTheirExactCharacters)
{
    // A single ellipsis character, not three full stops. The arrow, the en dash and the degree
    // sign below are likewise exact characters that a retyped text could easily lose.
    EXPECT_EQ(kEn.settingsNmeaScanning(), QStringLiteral("Scanning\u2026"));
    EXPECT_TRUE(kEn.faqInstrumentsAnswer().contains(QStringLiteral("Settings \u2192 Ship Instruments")));
    EXPECT_TRUE(kEn.faqSeaSurfaceHeightAnswer().contains(QStringLiteral("1993\u20132012")));
    EXPECT_EQ(kEn.faqMissingDataAnswer().count(u"\n\n"_s), 1);
    // Together with the line above: one blank line between two paragraphs and no other line break,
    // since the pair already accounts for both newlines.
    EXPECT_EQ(kEn.faqMissingDataAnswer().count(u'\n'), 2);
    EXPECT_EQ(kEn.supportLegalTitle(), u"Support & Legal");
    EXPECT_EQ(kEn.supportMessage(),
              u"Other problems or questions? Reach out, we're always looking for ways to improve.");
    EXPECT_TRUE(kEn.fishMarlinBlueDescription().contains(QStringLiteral("24\u00B0C")));
    EXPECT_EQ(kEn.fishGuideTitle(), u"PELAGIC HABITAT GUIDE");
    EXPECT_EQ(kEn.faqTitle(), u"Frequently Asked Questions");
    // Two separate messages share this wording, so each is checked by itself.
    EXPECT_EQ(kEn.settingsExportPoints(), u"Export to GPX");
    EXPECT_EQ(kEn.routeExportGpx(), u"Export to GPX");
    EXPECT_EQ(kEn.settingsAccountSection(), u"Professional Plan");
    // The key says team but the user reads plan, so the wording cannot be inferred from the key.
    EXPECT_EQ(kEn.accountActiveTeam(), u"Active Plan");
    EXPECT_EQ(kEn.accountUnableToSwitchTeam(), u"Unable to switch plan");
    EXPECT_EQ(kEn.vesselNavStatusSart(), u"AIS-SART");
    EXPECT_EQ(kEn.layerSeaSurfaceHeightShort(), u"SLA");
}

} // namespace
