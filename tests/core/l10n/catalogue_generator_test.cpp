// The build turns the message files into classes with tools/l10n/generate_app_localizations.py;
// these cases run it on small catalogues and check that every fault stops it with a message
// naming the file and the key.
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const char* kConfig = R"({
  "languages": ["en", "fr", "zh", "zh_Hant"],
  "requiredLanguages": ["en"],
  "baseLanguages": {"zh_Hant": "zh"},
  "classNames": {"zh_Hant": "AppLocalizationsZhTw"},
  "integerParameters": {"pointDefaultName": ["number"]},
  "selectParameters": {"compassDirection": "choice"}
})";

const char* kEnglish = R"({
  "navSettings": "Settings",
  "pointDefaultName": "Point #{number}",
  "compassDirection": {"n": "N", "other": ""}
})";

struct GeneratorRun {
    int exitCode = -1;
    QString errors;
};

GeneratorRun generate(const std::map<QString, QString>& files, const char* config = kConfig)
{
    QTemporaryDir dir;
    EXPECT_TRUE(dir.isValid());
    const QString texts = dir.filePath(QStringLiteral("texts"));
    QDir().mkpath(texts);
    auto write = [](const QString& path, const QString& content) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content.toUtf8());
    };
    write(dir.filePath(QStringLiteral("catalogue.json")), QString::fromUtf8(config));
    for (const auto& [name, content] : files)
        write(texts + u'/' + name, content);
    QProcess process;
    process.start(QStringLiteral(KELVARA_PYTHON),
                  {testSourceDir() + QStringLiteral("/tools/l10n/generate_app_localizations.py"),
                   QStringLiteral("--config"), dir.filePath(QStringLiteral("catalogue.json")),
                   QStringLiteral("--texts"), texts, QStringLiteral("--out-dir"), dir.filePath(QStringLiteral("out"))});
    EXPECT_TRUE(process.waitForFinished(30000));
    GeneratorRun run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

TEST(CatalogueGenerator, AcceptsACompleteCatalogue)
{
    const GeneratorRun run = generate({{QStringLiteral("app_en.json"), QString::fromUtf8(kEnglish)},
                              {QStringLiteral("app_fr.json"), QString::fromUtf8(R"({
  "navSettings": "Paramètres",
  "pointDefaultName": "Point n° {number}",
  "compassDirection": {"n": "N", "other": ""}
})")},
                              {QStringLiteral("app_zh.json"), QString::fromUtf8(R"({
  "navSettings": "设置",
  "pointDefaultName": "点 #{number}",
  "compassDirection": {"n": "北", "other": ""}
})")},
                              {QStringLiteral("app_zh_Hant.json"), QString::fromUtf8(R"({"navSettings": "設定"})")}});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
}

struct FaultCase {
    const char* name;
    const char* french;   // app_fr.json, or nullptr for none
    const char* expected; // part of the error text
};

TEST(CatalogueGenerator, StopsOnEveryFaultNamingFileAndKey)
{
    const FaultCase cases[] = {
        {"missingKey", R"({"navSettings": "Paramètres", "compassDirection": {"n": "N", "other": ""}})",
         "app_fr.json: pointDefaultName: missing"},
        {"unknownKey", R"({"navSettings": "P", "pointDefaultName": "P {number}", "compassDirection": {"n": "N", "other": ""}, "navExtra": "x"})",
         "app_fr.json: navExtra: not a key of app_en.json"},
        {"placeholderMissing", R"({"navSettings": "P", "pointDefaultName": "Point", "compassDirection": {"n": "N", "other": ""}})",
         "app_fr.json: pointDefaultName: placeholders"},
        {"placeholderTwice", R"({"navSettings": "P", "pointDefaultName": "{number} {number}", "compassDirection": {"n": "N", "other": ""}})",
         "app_fr.json: pointDefaultName: placeholders"},
        {"placeholderRenamed", R"({"navSettings": "P", "pointDefaultName": "Point {nombre}", "compassDirection": {"n": "N", "other": ""}})",
         "app_fr.json: pointDefaultName: placeholders"},
        {"placeholderInPlainText", R"({"navSettings": "P {number}", "pointDefaultName": "P {number}", "compassDirection": {"n": "N", "other": ""}})",
         "app_fr.json: navSettings: placeholders"},
        {"strayBrace", R"({"navSettings": "P {", "pointDefaultName": "P {number}", "compassDirection": {"n": "N", "other": ""}})",
         "app_fr.json: navSettings: stray brace"},
        {"selectCaseMissing", R"({"navSettings": "P", "pointDefaultName": "P {number}", "compassDirection": {"n": "N"}})",
         "app_fr.json: compassDirection: cases"},
        {"selectAsText", R"({"navSettings": "P", "pointDefaultName": "P {number}", "compassDirection": "N"})",
         "app_fr.json: compassDirection: select cases expected"},
        {"notAText", R"({"navSettings": 3, "pointDefaultName": "P {number}", "compassDirection": {"n": "N", "other": ""}})",
         "app_fr.json: navSettings: text expected"},
        {"brokenJson", R"({"navSettings": "P",)", "app_fr.json: cannot read"},
    };
    for (const auto& c : cases) {
        const GeneratorRun run = generate({{QStringLiteral("app_en.json"), QString::fromUtf8(kEnglish)},
                                  {QStringLiteral("app_fr.json"), QString::fromUtf8(c.french)}});
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_TRUE(run.errors.contains(QString::fromUtf8(c.expected)))
            << c.name << ": " << run.errors.toStdString();
    }
}

TEST(CatalogueGenerator, StopsWhenARequiredLanguageIsMissing)
{
    std::string config = kConfig;
    config.replace(config.find(R"(["en"])"), 6, R"(["en", "fr"])");
    const GeneratorRun run = generate({{QStringLiteral("app_en.json"), QString::fromUtf8(kEnglish)}}, config.c_str());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains(u"app_fr.json: missing (the language is required)"))
        << run.errors.toStdString();
}

TEST(CatalogueGenerator, StopsOnAnUnknownLanguageFileAndAnOrphanRefinement)
{
    GeneratorRun run = generate({{QStringLiteral("app_en.json"), QString::fromUtf8(kEnglish)},
                        {QStringLiteral("app_de.json"), QString::fromUtf8(kEnglish)}});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains(u"app_de.json: de is not one of the catalogue languages")) << run.errors.toStdString();

    run = generate({{QStringLiteral("app_en.json"), QString::fromUtf8(kEnglish)},
                    {QStringLiteral("app_zh_Hant.json"), QString::fromUtf8(R"({"navSettings": "設定"})")}});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains(u"app_zh_Hant.json: needs app_zh.json")) << run.errors.toStdString();
}

} // namespace
