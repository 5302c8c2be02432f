#pragma once

#include <QObject>
#include <QString>

class PreferenceStore;

// Whether settings and points are being saved: false from the store's first failure on (it could
// not be opened, or it refused a write), for the rest of the run. The store says so once; so
// does this model (notSavingChanged, emitted once, from the event loop when the store failed
// before the model was made, so listeners connected after construction hear of it too).
class StoreHealthViewModel final : public QObject {
    Q_OBJECT
public:
    // The store must outlive the model; the model takes the store's failure listener.
    explicit StoreHealthViewModel(PreferenceStore& store, QObject* parent = nullptr);
    ~StoreHealthViewModel() override;

    bool notSaving() const { return _notSaving; }
    // The store's reason, for the log; empty while saving.
    QString reason() const { return _reason; }

signals:
    void notSavingChanged();

private:
    void onFailure(const QString& reason);

    PreferenceStore& _store;
    bool _notSaving = false;
    QString _reason;
};
