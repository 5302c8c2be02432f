#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>

// A typed registry attached to a widget (or any QObject): views below it find the services
// and view models it holds by walking up the parent chain, the nearest scope first.
// The scope owns what is given to it with provide(std::unique_ptr) and destroys it with
// itself, in reverse order of provision; provideExternal() only records a pointer.
class ServiceScope final : public QObject {
    Q_OBJECT
public:
    // Creates a scope as a child of `owner`; the owner's descendants can find it.
    explicit ServiceScope(QObject* owner);
    ~ServiceScope() override;

    template <typename T>
    T* provide(std::unique_ptr<T> object)
    {
        T* raw = object.get();
        _owned.push_back(std::shared_ptr<void>(std::move(object)));
        _entries[std::type_index(typeid(T))] = raw;
        return raw;
    }

    // Creates the object with `factory` on its first lookup (get() or find()), not before, and
    // owns it from then on like provide(). Later lookups answer the same object.
    template <typename T>
    void provideLazy(std::function<std::unique_ptr<T>()> factory)
    {
        _entries.erase(std::type_index(typeid(T)));
        _factories[std::type_index(typeid(T))] = [this, factory = std::move(factory)]() -> void* {
            return provide<T>(factory());
        };
    }

    // Does not take ownership of `object`; it must outlive the scope's users.
    template <typename T>
    void provideExternal(T* object)
    {
        _entries[std::type_index(typeid(T))] = object;
    }

    template <typename T>
    T* get() const
    {
        const auto it = _entries.find(std::type_index(typeid(T)));
        if (it != _entries.end())
            return static_cast<T*>(it->second);
        return static_cast<T*>(createLazy(std::type_index(typeid(T))));
    }

    // The nearest scope at or above `from` that holds a T, or nullptr.
    template <typename T>
    static T* find(const QObject* from)
    {
        for (const QObject* node = from; node; node = node->parent()) {
            if (ServiceScope* scope = scopeOf(node)) {
                if (T* found = scope->get<T>())
                    return found;
            }
        }
        return nullptr;
    }

    // The scope attached directly to `node`, if any.
    static ServiceScope* scopeOf(const QObject* node);

private:
    // Runs and drops the lazy factory of `type`, if any; nullptr when there is none.
    void* createLazy(std::type_index type) const;

    // A lookup creates lazily provided objects: they belong to the scope's state all the same.
    mutable std::unordered_map<std::type_index, void*> _entries;
    mutable std::unordered_map<std::type_index, std::function<void*()>> _factories;
    mutable std::vector<std::shared_ptr<void>> _owned;
};
