/*
 * Parses locale tags into language, script and country, and compares locales by canonical codes.
 * Parsing changes only letter case; deprecated codes stay stored and are replaced through two
 * lookup tables whenever languageCode() or countryCode() is called. Equality and toString() go
 * through those two methods, so "iw" and "he" compare equal and print alike. systemPreferred()
 * relies on that equality to drop repeats.
 */
#include "core/l10n/app_locale.h"

#include <QHash>
#include <QLocale>
#include <QStringList>

namespace {

// Deprecated language subtags of the IANA language subtag registry with their preferred values
// (registry of 2019-02-27).
const QHash<QString, QString>& deprecatedLanguages()
{
    // Built on the first call and shared afterwards. Several codes may share a replacement (ktr,
    // kzj, kzt and tdu all give dtp), and no replacement is itself a key, so one lookup gives the
    // final code.
    static const QHash<QString, QString> kMap = {
        {"in", "id"},   {"iw", "he"},   {"ji", "yi"},   {"jw", "jv"},   {"mo", "ro"},   {"aam", "aas"}, {"adp", "dz"},
        {"aue", "ktz"}, {"ayx", "nun"}, {"bgm", "bcg"}, {"bjd", "drl"}, {"ccq", "rki"}, {"cjr", "mom"}, {"cka", "cmr"},
        {"cmk", "xch"}, {"coy", "pij"}, {"cqu", "quh"}, {"drh", "khk"}, {"drw", "prs"}, {"gav", "dev"}, {"gfx", "vaj"},
        {"ggn", "gvr"}, {"gti", "nyc"}, {"guv", "duz"}, {"hrr", "jal"}, {"ibi", "opa"}, {"ilw", "gal"}, {"jeg", "oyb"},
        {"kgc", "tdf"}, {"kgh", "kml"}, {"koj", "kwv"}, {"krm", "bmf"}, {"ktr", "dtp"}, {"kvs", "gdj"}, {"kwq", "yam"},
        {"kxe", "tvd"}, {"kzj", "dtp"}, {"kzt", "dtp"}, {"lii", "raq"}, {"lmm", "rmx"}, {"meg", "cir"}, {"mst", "mry"},
        {"mwj", "vaj"}, {"myt", "mry"}, {"nad", "xny"}, {"ncp", "kdz"}, {"nnx", "ngv"}, {"nts", "pij"}, {"oun", "vaj"},
        {"pcr", "adx"}, {"pmc", "huw"}, {"pmu", "phr"}, {"ppa", "bfy"}, {"ppr", "lcq"}, {"pry", "prt"}, {"puz", "pub"},
        {"sca", "hle"}, {"skk", "oyb"}, {"tdu", "dtp"}, {"thc", "tpo"}, {"thx", "oyb"}, {"tie", "ras"}, {"tkk", "twm"},
        {"tlw", "weo"}, {"tmp", "tyj"}, {"tne", "kak"}, {"tnf", "prs"}, {"tsf", "taj"}, {"uok", "ema"}, {"xba", "cax"},
        {"xia", "acn"}, {"xkh", "waw"}, {"xsj", "suj"}, {"ybd", "rki"}, {"yma", "lrr"}, {"ymt", "mtm"}, {"yos", "zom"},
        {"yuu", "yug"},
    };
    return kMap;
}

const QHash<QString, QString>& deprecatedCountries()
{
    static const QHash<QString, QString> kMap = {
        {"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"}, {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"},
    };
    return kMap;
}

bool allLetters(QStringView s)
{
    // Only ASCII letters pass, so accented or non-Latin letters make a subtag invalid. An empty
    // view fails too, which rejects the empty part in a tag such as "en--US".
    for (QChar c : s) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    }
    return !s.isEmpty();
}

bool allDigits(QStringView s)
{
    for (QChar c : s) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return !s.isEmpty();
}

} // namespace

QString canonicalLanguageCode(const QString& language)
{
    // The code itself is the default, so an unlisted one comes back unchanged. The lookup is
    // case-sensitive: "iw" is replaced, "IW" is not.
    return deprecatedLanguages().value(language, language);
}

QString canonicalCountryCode(const QString& country)
{
    return deprecatedCountries().value(country, country);
}

AppLocale::AppLocale(QString language, QString script, QString country)
    : _language(std::move(language)), _script(std::move(script)), _country(std::move(country))
{
}

AppLocale AppLocale::parse(QStringView tag)
{
    // POSIX names carry an encoding and a modifier: "en_US.UTF-8", "de_DE@euro".
    if (const qsizetype dot = tag.indexOf(u'.'); dot >= 0)
        tag = tag.left(dot);
    if (const qsizetype at = tag.indexOf(u'@'); at >= 0)
        tag = tag.left(at);

    QList<QStringView> parts;
    qsizetype start = 0;
    // The loop runs one past the end so that the last part is appended as well. An empty tag thus
    // gives one empty part, which the language check turns down.
    for (qsizetype i = 0; i <= tag.size(); ++i) {
        if (i == tag.size() || tag[i] == u'-' || tag[i] == u'_') {
            parts.append(tag.mid(start, i - start));
            start = i + 1;
        }
    }
    if (parts.isEmpty() || !allLetters(parts[0]) || parts[0].size() < 2 || parts[0].size() > 8)
        return {};

    AppLocale locale(parts[0].toString().toLower());
    qsizetype next = 1;
    if (next < parts.size() && parts[next].size() == 4 && allLetters(parts[next])) {
        // Lower-casing first makes "hANT" and "HANT" both end as "Hant", the form that exact
        // script comparisons need.
        const QString script = parts[next].toString().toLower();
        locale._script = script.left(1).toUpper() + script.mid(1);
        // Advances only when a script was found, so the country is looked for at index 2 in
        // "zh-Hant-TW" and at index 1 in "pt-BR".
        ++next;
    }
    // Only this one position is tried: "es-419" gives the country 419, while in "sl-rozaj-IT" the
    // variant stands here and the country stays empty.
    if (next < parts.size()
        && ((parts[next].size() == 2 && allLetters(parts[next]))
            || (parts[next].size() == 3 && allDigits(parts[next])))) {
        locale._country = parts[next].toString().toUpper();
    }
    return locale;
}

QList<AppLocale> AppLocale::systemPreferred()
{
    QList<AppLocale> result;
    for (const QString& tag : QLocale::system().uiLanguages()) {
        const AppLocale locale = parse(tag);
        // Repeats are judged by canonical codes, so "iw-IL" is dropped after "he-IL" and the
        // earlier, more preferred entry stays.
        if (!locale._language.isEmpty() && !result.contains(locale))
            result.append(locale);
    }
    return result;
}

QString AppLocale::languageCode() const
{
    return canonicalLanguageCode(_language);
}

QString AppLocale::countryCode() const
{
    return canonicalCountryCode(_country);
}

QString AppLocale::toString() const
{
    QString text = languageCode();
    if (hasScript())
        text += u'_' + _script;
    if (hasCountry())
        text += u'_' + countryCode();
    return text;
}

bool operator==(const AppLocale& a, const AppLocale& b)
{
    // The script is compared exactly as stored, so "hant" given to the constructor differs from
    // "Hant".
    return a.languageCode() == b.languageCode() && a._script == b._script && a.countryCode() == b.countryCode();
}
