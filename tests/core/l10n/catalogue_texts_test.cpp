// Checks the message files and the classes built from them: the texts the catalogue fixes are as
// fixed, no text is empty or was left in English, and each class answers its file's texts. That
// every language has every key of English with English's placeholders and select cases, and that
// every required language is there, the build itself ensures: tools/l10n/generate_app_localizations.py
// stops on any such fault (catalogue_generator_test.cpp).
#include "tests/core/l10n/catalogue_test_support.h"
#include "tests/support/test_support.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <map>
#include <optional>
#include <set>

using namespace Qt::StringLiterals;

namespace {

using Json = nlohmann::ordered_json;

// Gives nullopt when the file cannot be opened, which callers take as a language not supplied. A
// file that opens but is not valid JSON is not treated that way: the parser throws.
std::optional<Json> readLanguage(const QString& code)
{
    QFile file(testSourceDir() + QStringLiteral("/core/l10n/texts/app_") + code + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return Json::parse(file.readAll().toStdString());
}

// Loads the message files once and shares them among the tests, which only read them. Tests that
// walk files() see the languages present, each with the keys of its own file; tests that ask
// through text() also get what Traditional Chinese takes over from Simplified.
class Catalogue : public ::testing::Test {
protected:
    // GoogleTest calls this once, before the first test of the suite. A language without a file
    // gets no entry, so loops over files() pass it by.
    static void SetUpTestSuite()
    {
        for (QStringView code : allCatalogueLanguages()) {
            if (auto json = readLanguage(code.toString()))
                files().emplace(code.toString(), std::move(*json));
        }
    }
    // The map is created on the first call, which avoids depending on the order in which global
    // objects are initialised.
    static std::map<QString, Json>& files()
    {
        static std::map<QString, Json> kFiles;
        return kFiles;
    }
    // at() throws if the English file was not loaded, so nothing is compared with an empty
    // catalogue.
    static const Json& english() { return files().at(u"en"_s); }

    // The text a language answers for a key: the Traditional file holds only what differs
    // from Simplified Chinese.
    static const Json* text(const QString& code, const std::string& key)
    {
        // A language without a file answers null for every key, zh_Hant included: the fallback
        // below is reached only when its own file is present.
        const auto it = files().find(code);
        if (it == files().end())
            return nullptr;
        // The test for the key has to come first, because operator[] on a Json that is not const
        // would insert a null entry for an absent key and so change the shared map.
        if (it->second.contains(key))
            return &it->second[key];
        // Goes one step at most, since the second call asks for "zh". In any other language an
        // absent key gives null.
        if (code == u"zh_Hant")
            return text(u"zh"_s, key);
        return nullptr;
    }

    // Collects the names between braces, so "Point #{number}" gives {number} and a plain text
    // gives an empty set. Being a multiset, it keeps a name that occurs twice.
    static std::multiset<std::string> placeholders(const std::string& text)
    {
        static const QRegularExpression kPlaceholder(QStringLiteral("\\{([A-Za-z_][A-Za-z0-9_]*)\\}"));
        std::multiset<std::string> names;
        auto it = kPlaceholder.globalMatch(QString::fromStdString(text));
        while (it.hasNext())
            names.insert(it.next().captured(1).toStdString());
        return names;
    }
};

TEST_F(Catalogue, HasSixteenLanguages)
{
    // Counts the catalogue's own list of languages, which does not depend on which files are
    // present.
    EXPECT_EQ(allCatalogueLanguages().size(), 16u);
}

TEST_F(Catalogue, NoTextIsEmpty)
{
    for (const auto& [code, json] : files()) {
        for (const auto& [key, value] : json.items()) {
            // Select messages are objects and are passed over, so an empty case such as "other" is
            // not reported.
            if (value.is_string()) {
                EXPECT_FALSE(value.get<std::string>().empty()) << code.toStdString() << ": empty " << key;
            }
        }
    }
}

TEST_F(Catalogue, BuiltClassesAnswerTheTextsOfTheirFiles)
{
    // The loop further down walks plainMessages() and could not notice a key that is absent from
    // it. Comparing its size with the number of English texts without placeholders closes that
    // gap.
    size_t plainKeys = 0;
    for (const auto& [key, value] : english().items()) {
        if (value.is_string() && placeholders(value.get<std::string>()).empty())
            ++plainKeys;
    }
    EXPECT_EQ(plainMessages().size(), plainKeys);
    for (const CatalogueLanguage& language : builtCatalogueLanguages()) {
        const auto catalogue = language.create();
        const QString code = language.code.toString();
        EXPECT_EQ(catalogue->languageCode(), code);
        for (const PlainMessage& message : plainMessages()) {
            // text() falls back from zh_Hant to zh, so this also checks that the Traditional class
            // answers the Simplified text for each key its file leaves out.
            const Json* expected = text(code, message.key.toString().toStdString());
            ASSERT_NE(expected, nullptr);
            // message.text is a pointer to a member function, so one table of messages serves the
            // catalogue object of every language.
            EXPECT_EQ(((*catalogue).*message.text)().toStdString(), expected->get<std::string>())
                << code.toStdString() << " " << message.key.toString().toStdString();
        }
    }
}

// Texts that read the same in all sixteen languages.
const std::pair<const char*, const char*> kSameEverywhere[] = {
    {"settingsInstrumentsTcp", "TCP"},
    {"settingsInstrumentsUdp", "UDP"},
    {"settingsInstrumentsSerial", "SERIAL"},
    {"settingsInstrumentsBadgeGnss", "GPS/GNSS"},
    {"settingsInstrumentsBadgeAis", "AIS"},
    {"layerMixedLayerDepthShort", "MLD"},
    {"layerSeaSurfaceSalinityShort", "SSS"},
    {"layerProductivityShort", "HAB"},
    {"vesselMmsi", "MMSI"},
    {"vesselImo", "IMO"},
    {"vesselNavStatusSart", "AIS-SART"},
    {"vesselUnnamed", "MMSI {mmsi}"},
};

TEST_F(Catalogue, TextsFixedForEveryLanguageAreTheSame)
{
    // English is among the files, so it is held to the fixed texts as well.
    for (const auto& [code, json] : files()) {
        for (const auto& [key, fixed] : kSameEverywhere) {
            // Asked through text(), because the Traditional file may leave these keys out and
            // inherit them.
            const Json* value = text(code, key);
            ASSERT_NE(value, nullptr) << code.toStdString() << " " << key;
            EXPECT_EQ(value->get<std::string>(), fixed) << code.toStdString() << " " << key;
        }
    }
}

TEST_F(Catalogue, KeysDeclaredEqualAnswerTheSameTextInEachLanguage)
{
    // The two keys of a pair are compared within one language. Whoever changes the wording of
    // settingsSpeed in a file has to change vesselSpeed there too.
    const std::pair<const char*, const char*> pairs[] = {
        {"settingsSpeed", "vesselSpeed"},
        {"settingsResetHistory", "settingsDeleteAll"},
        {"settingsHistoryCleared", "settingsDeleted"},
        {"settingsExportPoints", "settingsExportTrack"},
        {"dialogDeleteAllRoutesOwnerOnlyTitle", "dialogDeletePointsOwnerOnlyTitle"},
    };
    for (const auto& [code, json] : files()) {
        for (const auto& [a, b] : pairs) {
            // Both are tested before the next line dereferences them; a missing one ends the whole
            // test.
            ASSERT_TRUE(text(code, a) && text(code, b)) << code.toStdString();
            EXPECT_EQ(*text(code, a), *text(code, b)) << code.toStdString() << " " << a << " " << b;
        }
    }
}

TEST_F(Catalogue, ShortLayerLabelsAreTheFixedOnes)
{
    // The order is that of the columns in `rows`: keys[2] is layerSeaSurfaceHeightShort, so the
    // third text of a row belongs to it, "SLA" in English and "SSH" in French. A new key needs a
    // new column in every row, a larger array size and a higher loop bound.
    const char* keys[] = {"layerSSTShort",
                          "layerChlorophyllShort",
                          "layerSeaSurfaceHeightShort",
                          "layerMixedLayerDepthShort",
                          "layerSeaSurfaceSalinityShort",
                          "layerDissolvedOxygenShort",
                          "layerTrueColorShort",
                          "layerProductivityShort"};
    const std::pair<const char*, std::array<const char*, 8>> rows[] = {
        {"en", {"SST", "Chl", "SLA", "MLD", "SSS", "DO", "True", "HAB"}},
        {"ar", {"SST", "كلوروفيل", "SSH", "MLD", "SSS", "DO", "لون حقيقي", "HAB"}},
        {"da", {"SST", "Chl", "SLA", "MLD", "SSS", "DO", "Naturtro", "HAB"}},
        {"es", {"TSM", "Clo", "SLA", "MLD", "SSS", "OD", "Color Real", "HAB"}},
        {"fil", {"SST", "Kloropila", "SSH", "MLD", "SSS", "DO", "Tunay na Kulay", "HAB"}},
        {"fr", {"TSM", "Chl", "SSH", "MLD", "SSS", "OD", "Couleur Réelle", "HAB"}},
        {"he", {"SST", "כלורופיל", "SSH", "MLD", "SSS", "DO", "צבע אמיתי", "HAB"}},
        {"id", {"SST", "Klorofil", "SSH", "MLD", "SSS", "DO", "Warna Asli", "HAB"}},
        {"it", {"TSM", "Clo", "SSH", "MLD", "SSS", "OD", "Colore Reale", "HAB"}},
        {"ja", {"SST", "Chl", "SSH", "MLD", "SSS", "DO", "トゥルーカラー", "HAB"}},
        {"ko", {"SST", "엽록소", "SSH", "MLD", "SSS", "DO", "트루컬러", "HAB"}},
        {"pt", {"TSM", "Clo", "SSH", "MLD", "SSS", "OD", "Cor Real", "HAB"}},
        {"th", {"SST", "คลอโรฟิลล์", "SSH", "MLD", "SSS", "DO", "สีจริง", "HAB"}},
        {"tr", {"SST", "Klorofil", "SSH", "MLD", "SSS", "DO", "Gerçek Renk", "HAB"}},
        {"zh", {"SST", "叶绿素", "SSH", "MLD", "SSS", "DO", "真彩色", "HAB"}},
        {"zh_Hant", {"SST", "葉綠素", "SSH", "MLD", "SSS", "DO", "真彩色", "HAB"}},
    };
    for (const auto& [language, texts] : rows) {
        const QString code = QString::fromUtf8(language);
        // Serves only to find out whether the language is built; the texts compared below are read
        // from the message file.
        const auto catalogue = createCatalogue(code);
        if (!catalogue) {
            // A language may be absent only if the build does not require it.
            EXPECT_FALSE(isRequiredLanguage(code)) << language;
            continue;
        }
        for (size_t i = 0; i < 8; ++i) {
            const Json* value = text(code, keys[i]);
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(value->get<std::string>(), texts[i]) << language << " " << keys[i];
        }
    }
}

TEST_F(Catalogue, NoLongTextIsLeftInEnglish)
{
    // Texts that are meant to be the same everywhere cannot count as untranslated.
    std::set<std::string> allowed;
    for (const auto& [key, fixed] : kSameEverywhere)
        allowed.insert(key);
    for (const auto& [code, json] : files()) {
        if (code == u"en")
            continue;
        // Walks the keys of the file itself, so for zh_Hant only its own entries are compared, not
        // those it inherits.
        for (const auto& [key, value] : json.items()) {
            if (!value.is_string() || allowed.count(key))
                continue;
            const std::string s = value.get<std::string>();
            // Placeholder names are not text: "{distance} {unit} {direction}" is the same everywhere.
            QString words = QString::fromStdString(s);
            // Without its placeholders "{distance} {unit} {direction}" is just two blanks and
            // falls below the limit.
            words.remove(QRegularExpression(QStringLiteral("\\{[A-Za-z_][A-Za-z0-9_]*\\}")));
            // Short texts may rightly match English, so only those with at least 21 characters
            // left are compared. toUcs4() counts code points, so a character that takes two UTF-16
            // units counts once.
            if (words.toUcs4().size() > 20) {
                // The full texts are compared, placeholders included. The lookup in English relies
                // on every key of the file existing there, because operator[] on a const Json must
                // not be given an absent key.
                EXPECT_NE(s, english()[key].get<std::string>())
                    << code.toStdString() << " " << key << " is still English";
            }
        }
    }
}

TEST_F(Catalogue, SpecialFormsHoldInEveryLanguage)
{
    for (const auto& [code, json] : files()) {
        const std::string lang = code.toStdString();
        // The name is searched for in Latin letters, whatever script the language uses.
        const Json* instruments = text(code, "faqInstrumentsAnswer");
        ASSERT_NE(instruments, nullptr);
        EXPECT_NE(instruments->get<std::string>().find("Kelvara"), std::string::npos) << lang;
        // From here on the results of text() are dereferenced directly, which relies on every
        // language answering every English key.
        const std::string missing = text(code, "faqMissingDataAnswer")->get<std::string>();
        EXPECT_NE(missing.find("\n\n"), std::string::npos) << lang;
        const std::string withLength = text(code, "dialogClearTrackMessageWithLength")->get<std::string>();
        // The two placeholders must stand in this order with one ordinary blank between them.
        EXPECT_NE(withLength.find("{length} {unit}"), std::string::npos) << lang;
        // back() is the last byte of the UTF-8 text. A text ending in ": " passes because of its
        // blank, and the full-width "：" passes because its last byte is 0x9A; only a bare ":" at
        // the end fails.
        const std::string routeLink = text(code, "shareRouteMessage")->get<std::string>();
        // A closing ASCII colon is followed by the blank before the link.
        EXPECT_NE(routeLink.back(), ':') << lang << ": '" << routeLink << "'";
        const std::string title = text(code, "fishGuideTitle")->get<std::string>();
        // Upper-casing must change nothing. Scripts without letter case, such as Japanese or
        // Arabic, meet this by themselves.
        EXPECT_EQ(QString::fromStdString(title).toUpper().toStdString(), title) << lang;
    }
}

TEST_F(Catalogue, ParametersMoveOnlyWhereTheLanguageSaysSo)
{
    // Telling rows: the parameter comes first in these languages.
    const std::pair<const char*, const char*> firsts[] = {
        {"ja", "dialogDeletePointsMessageShared"},
        {"ko", "dialogDeletePointsMessageShared"},
        {"tr", "dialogDeletePointsMessageShared"},
        {"ja", "dialogDeleteAllRoutesMessageShared"},
        {"ko", "dialogDeleteAllRoutesMessageShared"},
        {"tr", "dialogDeleteAllRoutesMessageShared"},
        {"ko", "dialogDeletePointsOwnerOnlyMessage"},
        {"ko", "dialogDeleteAllRoutesOwnerOnlyMessage"},
        {"zh", "shareWaypointMessage"},
        {"zh_Hant", "shareWaypointMessage"},
        {"ja", "shareWaypointMessage"},
        {"ko", "shareWaypointMessage"},
        {"tr", "shareWaypointMessage"},
        {"ja", "accountCodeSentTo"},
        {"ko", "accountCodeSentTo"},
        {"tr", "accountCodeSentTo"},
    };
    for (const auto& [language, key] : firsts) {
        const Json* value = text(QString::fromUtf8(language), key);
        if (!value)
            continue;
        // rfind() with position 0 can match only at the very start, so this asks whether the text
        // begins with a brace: "{email} に…" gives 0, and a text that starts with words gives npos.
        EXPECT_EQ(value->get<std::string>().rfind("{", 0), 0u) << language << " " << key;
    }
    // Whole texts, compared byte for byte, so blanks count as well: the French
    // shareWaypointMessage ends in a blank after its colon, while the Chinese one ends in a
    // full-width colon with nothing after it.
    const std::tuple<const char*, const char*, const char*> exact[] = {
        {"ja", "accountCodeSentTo", "{email} に送信したコードを入力してください。"},
        {"ko", "accountCodeSentTo", "{email}(으)로 보낸 코드를 입력하세요."},
        {"tr", "accountCodeSentTo", "{email} adresine e-postayla gönderdiğimiz kodu girin."},
        {"th", "accountCodeSentTo", "ป้อนรหัสที่เราส่งไปยัง {email}"},
        {"zh", "accountCodeSentTo", "请输入我们发送至 {email} 的验证码。"},
        {"ja", "dialogDeletePointsMessageShared",
         "{owner} アカウントのすべてのポイントマーカーを削除しますか？そのプランのすべてのデバイスから削除されます。"},
        {"ko", "dialogDeletePointsOwnerOnlyMessage",
         "{owner} 프로페셔널 플랜의 소유자만 모든 포인트를 삭제할 수 있습니다."},
        {"ja", "dialogClearTrackMessageWithLength", "海図から{length} {unit}のトラックを削除してもよろしいですか？"},
        {"zh", "shareWaypointMessage", "{id}的坐标链接："},
        {"fr", "shareWaypointMessage", "Lien de coordonnées pour {id} : "},
        {"ja", "vesselTimeAgoSeconds", "{n}秒前"},
        {"zh", "vesselTimeAgoSeconds", "{n}秒前"},
        {"ar", "vesselTimeAgoSeconds", "منذ {n} ثانية"},
        {"da", "vesselTimeAgoSeconds", "for {n} sek. siden"},
        {"es", "vesselTimeAgoSeconds", "hace {n} seg"},
        {"es", "vesselTimeAgoMinutes", "hace {n} min"},
        {"fr", "vesselTimeAgoSeconds", "il y a {n} sec"},
        {"he", "vesselTimeAgoSeconds", "לפני {n} שניות"},
        {"tr", "vesselRateOfTurnValue", "{value}°/dk"},
        {"ja", "vesselRateOfTurnValue", "{value}°/分"},
        {"tr", "vesselUnknownType", "Tür {n}"},
        {"tr", "pointDefaultName", "Nokta #{number}"},
        {"da", "pointDefaultName", "Punkt #{number}"},
        {"ja", "pointDefaultName", "ポイント #{number}"},
        {"zh", "pointDefaultName", "点 #{number}"},
    };
    for (const auto& [language, key, expected] : exact) {
        // A language whose file is not present answers null, and its rows are passed over.
        if (const Json* value = text(QString::fromUtf8(language), key)) {
            EXPECT_EQ(value->get<std::string>(), expected) << language << " " << key;
        }
    }
    // The distance line keeps the English order everywhere: the direction comes last, so the
    // line reads well when there is none (a wording built around the direction, such as
    // "{direction}方向に…", would leave a dangling particle without it).
    for (const auto& [code, json] : files()) {
        const std::string line = text(code, "pointDistanceBearing")->get<std::string>();
        EXPECT_EQ(line, "{distance} {unit} {direction}") << code.toStdString();
    }
}

// Every language answers the same questions: the build checks the other languages against English.
// Species names and descriptions: MessageLookup.EverySpeciesHasANameAndADescriptionInEveryLanguage.
TEST_F(Catalogue, EnglishHoldsEveryQuestionAndAnswer)
{
    // Only the middle part of each key: "Sst" stands for faqSstQuestion and faqSstAnswer, and both
    // must exist. A question added to the catalogue is not checked until its part is listed here.
    const char* questions[] = {"Instruments",      "Offline",    "Sst",         "Chlorophyll", "MixedLayerDepth",
                               "SeaSurfaceHeight", "Acronyms",   "MissingData", "BestSource",  "UpdateFrequency",
                               "Timezone",         "Bathymetry", "Boundaries",  "Weather"};
    EXPECT_TRUE(english().contains("faqTitle"));
    for (const char* q : questions) {
        EXPECT_TRUE(english().contains(std::string("faq") + q + "Question")) << q;
        EXPECT_TRUE(english().contains(std::string("faq") + q + "Answer")) << q;
    }
}

TEST_F(Catalogue, TraditionalChineseInheritsOnlyTextsThatAreTheSameInBothScripts)
{
    // Both files are needed, as the test compares the keys of one with those of the other.
    if (!files().count(u"zh"_s) || !files().count(u"zh_Hant"_s))
        GTEST_SKIP() << "Chinese texts not supplied yet";
    // Must start as U_ZERO_ERROR, because ICU functions return at once when they are handed a
    // status that already reports a failure.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> toTraditional(
        icu::Transliterator::createInstance("Hans-Hant", UTRANS_FORWARD, status));
    // On failure there is no transliterator to call, so the test has to end here.
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    const Json& traditional = files().at(u"zh_Hant"_s);
    int inherited = 0;
    for (const auto& [key, value] : files().at(u"zh"_s).items()) {
        // The Traditional file gives its own text for this key, so nothing is inherited.
        if (traditional.contains(key))
            continue;
        ++inherited;
        // A select is checked as a whole in its JSON form. dump() leaves characters outside ASCII
        // as they are, so the converter sees the real text of each case.
        std::string text = value.is_object() ? value.dump() : value.get<std::string>();
        icu::UnicodeString converted = icu::UnicodeString::fromUTF8(text);
        toTraditional->transliterate(converted);
        std::string back;
        converted.toUTF8String(back);
        // A text may be inherited only if the conversion leaves it alone. "真彩色" stays the same and
        // passes; "叶绿素" would become "葉綠素", so that key needs its own entry in app_zh_Hant.json.
        EXPECT_EQ(back, text) << key << ": the Traditional catalogue would answer a Simplified text";
    }
    // If the Traditional file repeated every key, the loop would have compared nothing and the
    // test would pass without having checked a text.
    EXPECT_GT(inherited, 0);
}

} // namespace
