#pragma once

#include <QObject>
#include <QString>

class PreferenceStore;

// The first-launch safety notice: shown until the user accepts it once. The stored flag is read
// while the model is built, so whoever holds the model (the map's initial view) sees the right
// answer from the start; a flag that cannot be read counts as not accepted, since a safety notice
// must not vanish on an error. Does not take ownership of the store, which must outlive it.
class DisclaimerViewModel final : public QObject {
    Q_OBJECT
public:
    static const QString kAlreadyLaunchedKey; // "alreadyLaunched"

    explicit DisclaimerViewModel(PreferenceStore& store, QObject* parent = nullptr);

    bool showDisclaimer() const { return _showDisclaimer; }

    // Stores the acceptance, then hides the notice and notifies. When the store cannot keep the
    // flag the notice stays up (and nothing is notified); answers whether it was accepted.
    bool acceptDisclaimer();

signals:
    void changed();

private:
    PreferenceStore& _store;
    bool _showDisclaimer = false;
};
