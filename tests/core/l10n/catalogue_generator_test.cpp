// The build turns the message files into classes with tools/l10n/generate_app_localizations.py
// and stops when the catalogue is incomplete. These cases run it on small catalogues: a complete
// one builds a class for each language file, and every fault (a missing or unknown key, a
// placeholder or select case that differs from English, a missing required language ...) stops
// it with a message naming the file and the key.
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

// Only English is required, so runs with this configuration may leave out the other files. zh_Hant
// builds on zh, and its class name is set explicitly: the class is AppLocalizationsZhTw, while the
// file names still follow the code (app_localizations_zh_hant.cpp).
const char* kConfig = R"({
  "languages": ["en", "fr", "zh", "zh_Hant"],
  "requiredLanguages": ["en"],
  "baseLanguages": {"zh_Hant": "zh"},
  "classNames": {"zh_Hant": "AppLocalizationsZhTw"},
  "integerParameters": {"pointDefaultName": ["number"]},
  "selectParameters": {"compassDirection": "choice"}
})";

// Differs from kConfig only in requiring French, so that English alone, which kConfig accepts,
// becomes a fault.
const char* kConfigRequiringFrench = R"({
  "languages": ["en", "fr", "zh", "zh_Hant"],
  "requiredLanguages": ["en", "fr"],
  "baseLanguages": {"zh_Hant": "zh"},
  "classNames": {"zh_Hant": "AppLocalizationsZhTw"},
  "integerParameters": {"pointDefaultName": ["number"]},
  "selectParameters": {"compassDirection": "choice"}
})";

// Holds one message of each kind: a plain text, a text with a placeholder and a select. The empty
// "other" case is allowed, as the runs that must succeed contain it.
const char* kEnglish = R"({
  "navSettings": "Settings",
  "pointDefaultName": "Point #{number}",
  "compassDirection": {"n": "N", "other": ""}
})";

// Has every key of kEnglish, which makes it a complete base for a zh_Hant file that holds only
// some of them.
const char* kChinese = R"({
  "navSettings": "设置",
  "pointDefaultName": "点 #{number}",
  "compassDirection": {"n": "北", "other": ""}
})";

struct GeneratorRun {
    // Stays at -1 when the script did not end normally, so it cannot be mistaken for the 0 or 1
    // the tests expect.
    int exitCode = -1;
    QString errors;
    QStringList outputs; // files written to core/l10n
    QString table;       // catalogue_languages_table.cpp
};

// Runs the real script once in a fresh directory: writes the configuration and the language files,
// starts Python, waits, then gathers the exit code, the error text and what was written. The keys
// of `files` are bare file names such as "app_en.json".
GeneratorRun generate(const std::map<QString, QString>& files, const char* config = kConfig)
{
    // The directory and all in it are deleted when this function returns, so the results are
    // copied into GeneratorRun and no path is handed out.
    QTemporaryDir dir;
    EXPECT_TRUE(dir.isValid());
    const QString texts = dir.filePath(QStringLiteral("texts"));
    QDir().mkpath(texts);
    // The file is closed when the lambda returns, which flushes its content to disk before the
    // script is started.
    auto write = [](const QString& path, const QString& content) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content.toUtf8());
    };
    // The configuration lies beside the texts directory, not in it, so the script finds only
    // language files there.
    write(dir.filePath(QStringLiteral("catalogue.json")), QString::fromUtf8(config));
    for (const auto& [name, content] : files)
        write(texts + u'/' + name, content);
    QProcess process;
    // KELVARA_PYTHON must be defined by the build as a string literal, since QStringLiteral
    // accepts nothing else. The arguments go over as a list without a shell, so blanks in a path
    // need no quoting.
    process.start(QStringLiteral(KELVARA_PYTHON),
                  {testSourceDir() + QStringLiteral("/tools/l10n/generate_app_localizations.py"),
                   QStringLiteral("--config"), dir.filePath(QStringLiteral("catalogue.json")),
                   QStringLiteral("--texts"), texts, QStringLiteral("--out-dir"), dir.filePath(QStringLiteral("out"))});
    // False after 30 seconds, or if the script could not be started. The test is then marked as
    // failed, but the function still returns what it has.
    EXPECT_TRUE(process.waitForFinished(30000));
    GeneratorRun run;
    // QProcess gives a meaningful exit code only after a normal exit; a crash is reported as -1.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errors = QString::fromUtf8(process.readAllStandardError());
    const QDir out(dir.filePath(QStringLiteral("out/core/l10n")));
    // If the script stopped before creating the directory, the list is simply empty, which is what
    // the fault cases look for.
    run.outputs = out.entryList(QDir::Files);
    // Plain string order, independent of the sorting QDir applies, so the list can be compared
    // with a fixed one. In this order "zh.h" comes before "zh_hant.cpp", as "." sorts before "_".
    run.outputs.sort();
    QFile table(out.filePath(QStringLiteral("catalogue_languages_table.cpp")));
    // When no table was written, `table` stays empty and the run is still returned.
    if (table.open(QIODevice::ReadOnly))
        run.table = QString::fromUtf8(table.readAll());
    return run;
}

TEST(CatalogueGenerator, BuildsAClassForEachLanguageFile)
{
    // The zh_Hant file holds a single key and is accepted all the same: a refinement may leave out
    // what its base supplies. French has no base and therefore gives all three keys.
    const GeneratorRun run = generate(
        {{QStringLiteral("app_en.json"), QString::fromUtf8(kEnglish)},
         {QStringLiteral("app_fr.json"), QString::fromUtf8(R"({
  "navSettings": "Paramètres",
  "pointDefaultName": "Point n° {number}",
  "compassDirection": {"n": "N", "other": ""}
})")},
         {QStringLiteral("app_zh.json"), QString::fromUtf8(kChinese)},
         {QStringLiteral("app_zh_Hant.json"), QString::fromUtf8(R"({"navSettings": "設定"})")}});
    // Stops with the script's own error text, as comparing the outputs of a failed run would tell
    // nothing more.
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QStringList expected{
        QStringLiteral("app_localizations_en.cpp"),     QStringLiteral("app_localizations_en.h"),
        QStringLiteral("app_localizations_fr.cpp"),     QStringLiteral("app_localizations_fr.h"),
        QStringLiteral("app_localizations_messages.h"), QStringLiteral("app_localizations_zh.cpp"),
        QStringLiteral("app_localizations_zh.h"),       QStringLiteral("app_localizations_zh_hant.cpp"),
        QStringLiteral("app_localizations_zh_hant.h"),  QStringLiteral("catalogue_languages_table.cpp")};
    // Compares the whole list, so an extra file fails the test just as a missing one does.
    EXPECT_EQ(run.outputs, expected);
    // The table of built languages lists each file present, in catalogue order.
    for (const char* row : {"{u\"en\", &createAppLocalizationsEn}", "{u\"fr\", &createAppLocalizationsFr}",
                            "{u\"zh\", &createAppLocalizationsZh}", "{u\"zh_Hant\", &createAppLocalizationsZhTw}"})
        EXPECT_TRUE(run.table.contains(QString::fromUtf8(row))) << row;
    // indexOf() gives -1 for an absent row, which would also count as smaller; the check of each
    // row above is what makes this a comparison of positions.
    EXPECT_LT(run.table.indexOf(u"{u\"fr\""), run.table.indexOf(u"{u\"zh\""));
}

TEST(CatalogueGenerator, BuildsOnlyTheLanguagesWhoseFilesArePresent)
{
    // The other three languages are configured but not required, so their absence is no error and
    // they get neither a class nor a table row.
    const GeneratorRun run = generate({{QStringLiteral("app_en.json"), QString::fromUtf8(kEnglish)}});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(run.outputs,
              (QStringList{QStringLiteral("app_localizations_en.cpp"), QStringLiteral("app_localizations_en.h"),
                           QStringLiteral("app_localizations_messages.h"),
                           QStringLiteral("catalogue_languages_table.cpp")}));
    EXPECT_FALSE(run.table.contains(u"{u\"fr\""));
}

// One broken input each. `files` are the language files given (English too, where present);
// the generator must exit with status 1 and print `expected`.
struct FaultCase {
    const char* name;
    std::map<QString, const char*> files;
    // Searched for as a substring, so the script may print more around it, such as the list of
    // differing placeholders.
    const char* expected; // part of the error text
    // Stands last so that a case can leave it out and get kConfig.
    const char* config = kConfig;
};

TEST(CatalogueGenerator, StopsOnEveryFaultNamingFileAndKey)
{
    const QString en = QStringLiteral("app_en.json");
    const QString fr = QStringLiteral("app_fr.json");
    const QString zh = QStringLiteral("app_zh.json");
    const QString zhHant = QStringLiteral("app_zh_Hant.json");
    // A broken file keeps its other keys valid, so the expected message points at the one fault.
    // In "placeholderInPlainText", for instance, pointDefaultName is correct and only navSettings
    // carries a {number} that English lacks. A refinement may omit keys, but those it does give
    // follow the same rules as in a full file.
    const FaultCase cases[] = {
        // Every key of English in every language, and no other.
        {"missingKey",
         {{en, kEnglish}, {fr, R"({"navSettings": "Paramètres", "compassDirection": {"n": "N", "other": ""}})"}},
         "app_fr.json: pointDefaultName: missing"},
        {"unknownKey",
         {{en, kEnglish},
          {fr,
           R"({"navSettings": "P", "pointDefaultName": "P {number}", "compassDirection": {"n": "N", "other": ""}, "navExtra": "x"})"}},
         "app_fr.json: navExtra: not a key of app_en.json"},
        {"unknownKeyInARefinement",
         {{en, kEnglish}, {zh, kChinese}, {zhHant, R"({"navExtra": "x"})"}},
         "app_zh_Hant.json: navExtra: not a key of app_en.json"},
        // English's placeholders, each exactly once.
        {"placeholderMissing",
         {{en, kEnglish},
          {fr, R"({"navSettings": "P", "pointDefaultName": "Point", "compassDirection": {"n": "N", "other": ""}})"}},
         "app_fr.json: pointDefaultName: placeholders"},
        {"placeholderTwice",
         {{en, kEnglish},
          {fr,
           R"({"navSettings": "P", "pointDefaultName": "{number} {number}", "compassDirection": {"n": "N", "other": ""}})"}},
         "app_fr.json: pointDefaultName: placeholders"},
        {"placeholderRenamed",
         {{en, kEnglish},
          {fr,
           R"({"navSettings": "P", "pointDefaultName": "Point {nombre}", "compassDirection": {"n": "N", "other": ""}})"}},
         "app_fr.json: pointDefaultName: placeholders"},
        {"placeholderInPlainText",
         {{en, kEnglish},
          {fr,
           R"({"navSettings": "P {number}", "pointDefaultName": "P {number}", "compassDirection": {"n": "N", "other": ""}})"}},
         "app_fr.json: navSettings: placeholders"},
        {"placeholderMissingInARefinement",
         {{en, kEnglish}, {zh, kChinese}, {zhHant, R"({"pointDefaultName": "點"})"}},
         "app_zh_Hant.json: pointDefaultName: placeholders"},
        {"placeholderTwiceInEnglish",
         {{en,
           R"({"navSettings": "S", "pointDefaultName": "{number} {number}", "compassDirection": {"n": "N", "other": ""}})"}},
         "app_en.json: pointDefaultName: a placeholder occurs twice"},
        {"strayBrace",
         {{en, kEnglish},
          {fr,
           R"({"navSettings": "P {", "pointDefaultName": "P {number}", "compassDirection": {"n": "N", "other": ""}})"}},
         "app_fr.json: navSettings: stray brace"},
        // English's select cases, in English's order.
        {"selectCaseMissing",
         {{en, kEnglish},
          {fr, R"({"navSettings": "P", "pointDefaultName": "P {number}", "compassDirection": {"n": "N"}})"}},
         "app_fr.json: compassDirection: cases"},
        {"selectCasesReordered",
         {{en, kEnglish},
          {fr,
           R"({"navSettings": "P", "pointDefaultName": "P {number}", "compassDirection": {"other": "", "n": "N"}})"}},
         "app_fr.json: compassDirection: cases"},
        {"selectAsText",
         {{en, kEnglish}, {fr, R"({"navSettings": "P", "pointDefaultName": "P {number}", "compassDirection": "N"})"}},
         "app_fr.json: compassDirection: select cases expected"},
        {"notAText",
         {{en, kEnglish},
          {fr, R"({"navSettings": 3, "pointDefaultName": "P {number}", "compassDirection": {"n": "N", "other": ""}})"}},
         "app_fr.json: navSettings: text expected"},
        {"brokenJson", {{en, kEnglish}, {fr, R"({"navSettings": "P",)"}}, "app_fr.json: cannot read"},
        // Every required language is present, and only catalogue languages are.
        {"requiredLanguageMissing",
         {{en, kEnglish}},
         "app_fr.json: missing (the language is required)",
         kConfigRequiringFrench},
        {"englishMissing", {{fr, kEnglish}}, "app_en.json: missing (the language is required)"},
        {"unknownLanguage",
         {{en, kEnglish}, {QStringLiteral("app_de.json"), kEnglish}},
         "app_de.json: de is not one of the catalogue languages"},
        {"refinementWithoutItsBase",
         {{en, kEnglish}, {zhHant, R"({"navSettings": "設定"})"}},
         "app_zh_Hant.json: needs app_zh.json"},
    };
    // The checks in this loop do not end the test, so one failing case does not hide the others;
    // each message starts with the case name.
    for (const FaultCase& c : cases) {
        std::map<QString, QString> files;
        for (const auto& [name, content] : c.files)
            files.emplace(name, QString::fromUtf8(content));
        const GeneratorRun run = generate(files, c.config);
        // Status 1 alone does not prove that the fault was recognised, because Python also exits
        // with 1 on an uncaught exception. The message check on the next line tells the two apart.
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_TRUE(run.errors.contains(QString::fromUtf8(c.expected))) << c.name << ": " << run.errors.toStdString();
        // Nothing may be written when there is a fault, so the script has to finish its checks
        // before it creates the first output file.
        EXPECT_TRUE(run.outputs.isEmpty()) << c.name << ": wrote " << run.outputs.join(u' ').toStdString();
    }
}

} // namespace
