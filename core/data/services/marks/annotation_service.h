#pragma once

#include "core/data/models/map_annotation.h"
#include "core/utils/outcome.h"

#include <QStringList>

#include <vector>

class PreferenceStore;

// Keeps marked points in the preference store, one key per point: the point's id, holding its
// stored form as compact JSON text. Other keys of the store belong to other areas and are never
// read. Holds no state of its own; the store must outlive it.
class AnnotationService {
public:
    explicit AnnotationService(PreferenceStore& store) : _store(store) {}

    // Writes the point under its id, replacing any value there.
    Outcome<> save(const MapAnnotation& point);
    // Removes the key `id`.
    Outcome<> remove(const QString& id);
    // Removes each key in list order, committed at once; a key that cannot be removed does not
    // stop the others. Fails (with the first failure) when any could not be removed.
    Outcome<> deleteAll(const QStringList& ids);

    // Every stored point, in the store's key order. A recognised key whose value is not the
    // stored form is skipped with a log line; its value stays in the store untouched.
    std::vector<MapAnnotation> loadAll() const;

    // A key is a point's when it begins with "team:", or when it holds a "," and the text before
    // the first "," (trimmed) reads as a decimal number.
    static bool isAnnotationKey(const QString& key);

    // The store the points are kept in, for a caller that keeps several writes together.
    PreferenceStore& store() const { return _store; }

private:
    PreferenceStore& _store;
};
