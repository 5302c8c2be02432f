#include "core/utils/observable_value.h"
#include "core/utils/service_scope.h"
#include "tests/support/signal_recorder.h"

#include <QWidget>

#include <gtest/gtest.h>

TEST(ObservableValue, NotifiesOnlyOnChange)
{
    ObservableValue<std::optional<int>> port;
    SignalRecorder notifications(&port, &ObservableNotifier::changed);
    EXPECT_TRUE(port.set(8080));
    EXPECT_FALSE(port.set(8080));
    EXPECT_TRUE(port.set(std::nullopt));
    EXPECT_EQ(notifications.count(), 2);
    EXPECT_FALSE(port.value().has_value());
}

namespace {
struct SettingsLike {
    int id;
};
struct Unprovided {};
} // namespace

TEST(ServiceScope, FindsTheNearestProviderUpTheParentChain)
{
    QWidget root;
    auto* rootScope = new ServiceScope(&root);
    rootScope->provide(std::make_unique<SettingsLike>(SettingsLike{1}));
    auto* screen = new QWidget(&root);
    auto* child = new QWidget(screen);

    EXPECT_EQ(ServiceScope::find<SettingsLike>(child)->id, 1);
    EXPECT_EQ(ServiceScope::find<Unprovided>(child), nullptr);

    auto* screenScope = new ServiceScope(screen);
    SettingsLike shadow{2};
    screenScope->provideExternal(&shadow);
    EXPECT_EQ(ServiceScope::find<SettingsLike>(child)->id, 2);

    delete screenScope;
    EXPECT_EQ(ServiceScope::find<SettingsLike>(child)->id, 1);
}

TEST(ServiceScope, CreatesALazyObjectOnItsFirstLookupOnly)
{
    QWidget root;
    auto* scope = new ServiceScope(&root);
    int made = 0;
    scope->provideLazy<SettingsLike>([&made] {
        ++made;
        return std::make_unique<SettingsLike>(SettingsLike{7});
    });
    auto* child = new QWidget(&root);
    EXPECT_EQ(made, 0);

    SettingsLike* first = ServiceScope::find<SettingsLike>(child);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->id, 7);
    EXPECT_EQ(ServiceScope::find<SettingsLike>(child), first);
    EXPECT_EQ(scope->get<SettingsLike>(), first);
    EXPECT_EQ(made, 1);
}
