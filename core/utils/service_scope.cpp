#include "core/utils/service_scope.h"

#include <QVariant>

namespace {
constexpr const char* kScopeProperty = "_kelvaraServiceScope";
}

ServiceScope::ServiceScope(QObject* owner) : QObject(owner)
{
    owner->setProperty(kScopeProperty, QVariant::fromValue(static_cast<QObject*>(this)));
}

ServiceScope::~ServiceScope()
{
    if (QObject* owner = parent())
        owner->setProperty(kScopeProperty, QVariant());
    _entries.clear();
    _factories.clear();
    while (!_owned.empty())
        _owned.pop_back();
}

void* ServiceScope::createLazy(std::type_index type) const
{
    const auto it = _factories.find(type);
    if (it == _factories.end())
        return nullptr;
    // Taken out first: the factory may look up other objects of this scope.
    const std::function<void*()> factory = std::move(it->second);
    _factories.erase(it);
    return factory();
}

ServiceScope* ServiceScope::scopeOf(const QObject* node)
{
    const QVariant v = node->property(kScopeProperty);
    return v.isValid() ? qobject_cast<ServiceScope*>(v.value<QObject*>()) : nullptr;
}
