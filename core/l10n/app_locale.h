#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// A locale as language, optional script and optional country, compared by canonical codes.
// The stored codes are kept as given; languageCode() and countryCode() read them in their
// canonical form, replacing codes the IANA language subtag registry deprecated ("in" → "id",
// "iw" → "he", "BU" → "MM", ...). The script code is used unchanged.
class AppLocale {
public:
    AppLocale() = default;
    AppLocale(QString language, QString script = {}, QString country = {});

    // Reads "zh-Hant-TW", "zh_Hant_TW", "pt-BR", "en_US.UTF-8" or "in": the language
    // (lower-cased), then an optional four-letter script (title-cased) and an optional two-letter
    // or three-digit country (upper-cased). Other subtags (variants, extensions) are ignored.
    // An empty or malformed tag gives a locale with an empty language, which no catalogue supports.
    static AppLocale parse(QStringView tag);

    // The system's preferred UI locales, most preferred first, without repeats.
    static QList<AppLocale> systemPreferred();

    QString languageCode() const;
    QString scriptCode() const { return _script; }
    QString countryCode() const;
    bool hasScript() const { return !_script.isEmpty(); }
    bool hasCountry() const { return !_country.isEmpty(); }

    // Canonical codes joined by "_": "zh_Hant_TW", "id_ID", "en".
    QString toString() const;

    friend bool operator==(const AppLocale& a, const AppLocale& b);

private:
    QString _language;
    QString _script;
    QString _country;
};

// The canonical form of a language or country code (unchanged when not deprecated).
QString canonicalLanguageCode(const QString& language);
QString canonicalCountryCode(const QString& country);
