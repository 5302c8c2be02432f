// The account card, the sign-in dialog in both stages, the team switcher, and the instruments
// section with a source card and the failover editor open, each in English, Arabic and
// Japanese. The account pictures sign in for real against the tests' in-process identity
// provider and team backend; the instruments picture connects a source to a loopback feed.
#include "gallery.h"

#include "core/data/services/instruments/instruments_session.h"
#include "core/data/services/location/own_location_service.h"
#include "core/data/services/team/team_api_client.h"
#include "core/data/services/team/team_membership_service.h"
#include "core/data/storage/memory_preference_store.h"
#include "core/ui/account/view_models/account_view_model.h"
#include "core/ui/account/views/account_settings_section.h"
#include "core/ui/account/views/sign_in_dialog.h"
#include "core/ui/instruments/view_models/instruments_view_model.h"
#include "core/ui/instruments/views/instruments_settings_section.h"
#include "core/ui/instruments/views/instruments_source_card.h"
#include "core/ui/widgets/controls/expandable_surface.h"
#include "core/ui/widgets/controls/text_field_controller.h"
#include "core/ui/widgets/settings/settings_expandable.h"
#include "core/utils/clock.h"
#include "tests/core/data/services/location/support/scripted_platform_location.h"
#include "tests/support/account_fixture.h"
#include "tests/support/fake_team_backend.h"
#include "tests/support/task_results.h"

#include <QScrollArea>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVBoxLayout>

#include <cstdio>
#include <deque>

namespace {

// A column on the page with a settings width, the way the settings screen lays sections out.
QVBoxLayout* settingsColumn(QWidget* page)
{
    // This becomes the page's own layout, and a widget can have only one, so call this once for
    // each page.
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(24, 24, 24, 24);
    auto* column = new QVBoxLayout;
    outer->addLayout(column);
    // The stretch comes after the inner column. Whatever a caller adds to the returned column
    // therefore stays above it, at the top of the page.
    outer->addStretch(1);
    return column;
}

// An account over the in-process sign-in and team backend, for the life of the gallery.
struct AccountInputs {
    // `client` can be built here because `account` and `backend` are declared before it. The other
    // two wait for the body, where the backend is filled first.
    AccountInputs() : client(backend.baseUrl(), account.auth(), account.clock)
    {
        // The user belongs to two teams, as a member in one and as the owner of the other, so the
        // team switcher has a choice to show.
        backend.setMemberships(
            AccountFixture::userIdFor(),
            {{.orgId = "org-7", .plan = "crew", .role = "member", .active = true, .ownerEmail = "skipper@example.com"},
             {.orgId = "org-8", .plan = "research", .role = "owner", .active = true}});
        memberships = std::make_unique<TeamMembershipService>(backend.baseUrl(), account.auth(), account.deviceIds,
                                                              account.preferences, account.clock);
        // The account model works on the membership service, so that is made first. The callback
        // is a coroutine that ends at once without doing anything.
        model = std::make_unique<AccountViewModel>(client, account.auth(), *memberships,
                                                   []() -> QCoro::Task<> { co_return; });
    }
    // Destruction runs from the bottom up: the model goes first, and the account and the backend
    // outlive the objects built on them.
    AccountFixture account;
    FakeTeamBackend backend;
    TeamApiClient client;
    std::unique_ptr<TeamMembershipService> memberships;
    std::unique_ptr<AccountViewModel> model;
};

// The states are steps of one sign-in, each including the one before: signedIn passes through
// codeSent.
enum class AccountState { signedOut, codeSent, signedIn };

// Makes a new account on each call and drives it to the wanted state: signedOut runs no step,
// codeSent runs startSignIn(), and signedIn runs startSignIn() and then submitCode(). A step that
// fails is reported on stderr and the model is returned as it is.
AccountViewModel& accountIn(AccountState state)
{
    // The returned reference points into this deque, whose elements stay in place as later calls
    // add more.
    static std::deque<AccountInputs> inputs;
    AccountInputs& in = inputs.emplace_back();
    if (state != AccountState::signedOut && !finishTask(in.model->startSignIn(AccountFixture::kEmail)))
        std::fprintf(stderr, "gallery: the sign-in did not answer\n");
    if (state == AccountState::signedIn && !finishTask(in.model->submitCode(QStringLiteral("123456"))))
        std::fprintf(stderr, "gallery: the code was not verified\n");
    return *in.model;
}

// Two sources, one of them connected to a loopback feed that never speaks; both in the
// position and heading orders.
struct InstrumentsInputs {
    InstrumentsInputs()
    {
        // No port is given, so the system picks a free one. Listening has to start before the port
        // is read for the plotter below.
        feed.listen(QHostAddress::LocalHost);
        // Pending connections are taken and left open under the server. Nothing is written to
        // them, so the source connects but gets no data.
        QObject::connect(&feed, &QTcpServer::newConnection, &feed, [this] {
            while (QTcpSocket* socket = feed.nextPendingConnection())
                socket->setParent(&feed);
        });
        InstrumentsEnvironment environment = InstrumentsEnvironment::application(store);
        model = std::make_unique<InstrumentsViewModel>([] { return false; }, location, environment);
        // The sources are added only once the model has loaded its stored state.
        waitUntil([this] { return model->isLoaded(); });
        NmeaSourceConfig plotter = model->newSource(QStringLiteral("Chart plotter"), NmeaTransport::tcp);
        plotter.port = feed.serverPort();
        NmeaSourceConfig masthead = model->newSource(QStringLiteral("Masthead GPS"), NmeaTransport::udp);
        // The suffix keeps this id apart from the plotter's, even if newSource() gives the same id
        // twice.
        masthead.id += QStringLiteral("_masthead");
        masthead.port = 10112;
        // Set outright instead of relying on what newSource() fills in, so that this source takes
        // part in both orders.
        masthead.provides = {NmeaDataKind::position, NmeaDataKind::heading};
        finishTask(model->upsertSource(plotter));
        finishTask(model->upsertSource(masthead));
        // Only the plotter's card is expanded; the picture later opens the advanced part of
        // expanded cards alone.
        model->setExpandedSourceId(plotter.id);
        const QString id = plotter.id;
        // Without this wait the picture could catch the plotter still connecting. The masthead
        // source is not waited for.
        waitUntil([this, id] {
            return NmeaLinkStatuses::statusOf(model->sourceStatuses(), id) == NmeaLinkStatus::connected;
        });
    }
    QTcpServer feed;
    MemoryPreferenceStore store;
    ScriptedPlatformLocation platform;
    OwnLocationService location{platform, SystemClock::instance(), QtTimerSource::instance()};
    // Declared last so that it is destroyed first, while the location service, the store and the
    // feed still exist.
    std::unique_ptr<InstrumentsViewModel> model;
};

// The first call builds the sources and waits for the connection; later calls return the same
// model. A change made to it in one picture therefore shows in the next.
InstrumentsViewModel& instruments()
{
    static InstrumentsInputs inputs;
    return *inputs.model;
}

} // namespace

void addSettingsSectionPages(Gallery& gallery)
{
    const QSize section(720, 420);
    const QSize dialog(720, 520);
    gallery.add(QStringLiteral("account-section-signed-out"), section, [](QWidget* page) {
        // The account is made inside the callback, so each page drawn gets its own.
        settingsColumn(page)->addWidget(new AccountSettingsSection(accountIn(AccountState::signedOut), true, page));
    });
    gallery.add(QStringLiteral("account-section-signed-in"), section, [](QWidget* page) {
        settingsColumn(page)->addWidget(new AccountSettingsSection(accountIn(AccountState::signedIn), true, page));
    });
    gallery.add(
        QStringLiteral("sign-in-dialog-email"), dialog,
        [](QWidget* page) {
            settingsColumn(page)->addWidget(new AccountSettingsSection(accountIn(AccountState::signedOut), true, page));
        },
        [](QWidget* page) {
            SignInDialog* open = page->findChild<AccountSettingsSection*>()->openSignInDialog();
            // The address is only typed in and not sent, so the dialog stays at its first stage.
            open->emailController()->setText(QStringLiteral("diver@example.com"));
        });
    gallery.add(
        QStringLiteral("sign-in-dialog-code"), dialog,
        [](QWidget* page) {
            // With a code already sent, the same openSignInDialog() call shows the code stage
            // instead of the email stage.
            settingsColumn(page)->addWidget(new AccountSettingsSection(accountIn(AccountState::codeSent), true, page));
        },
        [](QWidget* page) { page->findChild<AccountSettingsSection*>()->openSignInDialog(); });
    gallery.add(
        QStringLiteral("instruments-section"), QSize(760, 1280),
        [](QWidget* page) {
            settingsColumn(page)->addWidget(new InstrumentsSettingsSection(instruments(), true, page));
        },
        [](QWidget* page) {
            auto* section = page->findChild<InstrumentsSettingsSection*>();
            // The failover part can be absent, hence the check. Emitting the surface's signal
            // opens the editor without a real click.
            if (SettingsExpandable* failover = section->failover())
                emit failover->surface()->toggled();
            for (InstrumentsSourceCard* card : section->cards()) {
                if (card->isExpanded())
                    card->setAdvancedOpen(true);
            }
        });
}

// The static reference makes the sign-in run once, on the first call; calling accountIn() directly
// would sign in a new account each time.
AccountViewModel& gallerySignedInAccount()
{
    static AccountViewModel& account = accountIn(AccountState::signedIn);
    return account;
}

// Gives other gallery pages the same model that the instruments picture uses.
InstrumentsViewModel& galleryInstruments()
{
    return instruments();
}
