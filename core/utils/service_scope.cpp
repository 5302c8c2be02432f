#include "core/utils/service_scope.h"

#include <QVariant>

namespace {
constexpr const char* kScopeProperty = "_kelvaraServiceScope";
}

ServiceScope::ServiceScope(QObject* owner)
    : QObject(owner)
{
    owner->setProperty(kScopeProperty, QVariant::fromValue(static_cast<QObject*>(this)));
}

ServiceScope::~ServiceScope()
{
    if (QObject* owner = parent())
        owner->setProperty(kScopeProperty, QVariant());
    _entries.clear();
    while (!_owned.empty())
        _owned.pop_back();
}

ServiceScope* ServiceScope::scopeOf(const QObject* node)
{
    const QVariant v = node->property(kScopeProperty);
    return v.isValid() ? qobject_cast<ServiceScope*>(v.value<QObject*>()) : nullptr;
}
