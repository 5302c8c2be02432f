/*
 * Looks up a catalogue text by key through a hash, built once, from key to member function; the
 * member is then called on whichever catalogue the caller passes, so one table serves them all.
 */
#include "core/l10n/message_lookup.h"

#include "core/l10n/catalogue_languages.h"

#include <QHash>

namespace {

using PlainText = QString (AppLocalizations::*)() const;

const QHash<QStringView, PlainText>& plainTextsByKey()
{
    // Filled on first use and shared from then on. The keys are views that own no characters, so
    // the strings behind plainMessages() must stay alive.
    static const QHash<QStringView, PlainText> kByKey = [] {
        QHash<QStringView, PlainText> byKey;
        for (const PlainMessage& message : plainMessages())
            byKey.insert(message.key, message.text);
        return byKey;
    }();
    return kByKey;
}

} // namespace

QString plainMessageText(const AppLocalizations& catalogue, QStringView key)
{
    const PlainText text = plainTextsByKey().value(key, nullptr);
    return text ? (catalogue.*text)() : QString();
}

std::function<QString(const QString& messageKey)> messageLookup(const AppLocalizations& catalogue)
{
    return [&catalogue](const QString& messageKey) { return plainMessageText(catalogue, messageKey); };
}
