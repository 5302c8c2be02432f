// The account card, the sign-in dialog and the team switcher over the real account view model,
// sign-in and team backend client talking to the in-process identity provider and team
// backend, on the offscreen platform with real clicks and key presses: the sign-in stages, a
// wrong code, cancelling in each stage, one team against two, and failures in a snack bar.
#include "core/ui/account/views/account_settings_section.h"

#include "core/data/services/team/team_api_client.h"
#include "core/data/services/team/team_membership_service.h"
#include "core/ui/account/view_models/account_view_model.h"
#include "core/ui/account/views/account_error_toast.h"
#include "core/ui/account/views/sign_in_dialog.h"
#include "core/ui/account/views/team_settings_section.h"
#include "core/ui/widgets/controls/settings_button.h"
#include "core/ui/widgets/controls/settings_text_field.h"
#include "core/ui/widgets/controls/text_field_controller.h"
#include "core/ui/widgets/controls/window_overlay.h"
#include "core/ui/widgets/layout/snack_bar.h"
#include "core/ui/widgets/settings/settings_menu_button.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/styled_text.h"
#include "tests/core/ui/widgets/widget_test_support.h"
#include "tests/support/account_fixture.h"
#include "tests/support/fake_team_backend.h"
#include "tests/support/task_results.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Runs the account widgets in a shown window and checks what a user would see after each click or
// key press. A screen helper owns the fake servers, the services, the view model and the window;
// its methods open the dialog, type into the current field and wait until the view model is idle.
// Input goes in through the widgets, while results are read from both the widgets and the view
// model, so a break between the two shows. Posted events are drained after an action because
// widgets update through the event loop. Dialog and team section may vanish or be replaced by an
// action, so tests fetch them again instead of keeping old pointers.
const Membership kCrew{
    .orgId = "org-7", .plan = "crew", .role = "member", .active = true, .ownerEmail = "skipper@example.com"};
// Listed without an owner's address. In the default list it comes second, so org-7 is the active
// team after a sign-in until another is chosen.
const Membership kOwnTeam{.orgId = "org-8", .plan = "team", .role = "owner", .active = true};

// A window holding the account card over a view model whose backend lists `teams` for the user.
struct AccountScreen {
    // With configured false only the client is left without an address. The membership service and
    // the backend are built as usual, so what disappears then depends on the client's
    // configuration.
    explicit AccountScreen(QList<Membership> teams = {kCrew, kOwnTeam}, bool configured = true)
        : client(configured ? backend.baseUrl() : QString(), account.auth(), account.clock)
    {
        backend.setMemberships(AccountFixture::userIdFor(), teams);
        memberships = std::make_unique<TeamMembershipService>(backend.baseUrl(), account.auth(), account.deviceIds,
                                                              account.preferences, account.clock);
        // Reads the stored choice when it is called, so after a switch the last entry is the new
        // team's id. It captures this, which ties the screen to its place in memory.
        model = std::make_unique<AccountViewModel>(client, account.auth(), *memberships, [this]() -> QCoro::Task<> {
            changedCalls.append(memberships->activeOrgId().value_or(QString()));
            co_return;
        });
        auto* column = new QVBoxLayout(window.get());
        // The window is the parent and deletes the section; the member pointer only refers to it.
        section = new AccountSettingsSection(*model, true, window.get());
        column->addWidget(section);
        column->addStretch(1);
        // Visibility is checked by the tests, and a child widget counts as visible only once its
        // window is shown. Draining the events lets the first layout finish.
        window.show();
        settle();
    }

    static void settle() { drainPostedEvents(); }
    // Null when no dialog is open, which is how the tests recognise that it has closed.
    SignInDialog* dialog() const { return SignInDialog::openIn(window.get()); }

    // Presses the one button of the card, whose effect depends on the stage: it opens the dialog
    // when signed out and signs out when signed in. A failed ASSERT leaves this helper but not the
    // calling test, so callers check the dialog themselves.
    void clickAction()
    {
        settle();
        ASSERT_NE(section->actionButton(), nullptr);
        QTest::mouseClick(section->actionButton(), Qt::LeftButton);
        settle();
    }
    // Types into the dialog's field and presses Enter; waits until the action ended.
    void typeAndEnter(const QString& text)
    {
        SignInDialog* d = dialog();
        ASSERT_NE(d, nullptr);
        QTest::keyClicks(d->field(), text);
        QTest::keyClick(d->field(), Qt::Key_Return);
        // The answer comes from a server through the event loop, so the key press returns before
        // the action has ended.
        ASSERT_TRUE(waitUntil([this] { return !model->busy(); }));
        settle();
    }
    // True only if the session is signed in and the dialog has also closed by itself. Steps that
    // failed on the way end up as false here, so callers assert on the result.
    bool signInThroughTheDialog()
    {
        clickAction();
        typeAndEnter(AccountFixture::kEmail);
        typeAndEnter(QStringLiteral("123456"));
        return model->stage() == AccountStage::signedIn && !dialog();
    }

    // Declared so that each member comes after those it uses. The window stands behind the view
    // model and is destroyed before it, so no widget outlives the model it shows.
    AccountFixture account;
    FakeTeamBackend backend;
    TeamApiClient client;
    std::unique_ptr<TeamMembershipService> memberships;
    std::unique_ptr<AccountViewModel> model;
    QStringList changedCalls;
    TestWindow window{{700, 700}};
    AccountSettingsSection* section = nullptr;
};

// A missing button or label gives an empty string, so a comparison fails with a readable message
// instead of crashing on null.
QString buttonText(SettingsButton* button)
{
    return button && button->options().buttonLabel ? *button->options().buttonLabel : QString();
}

} // namespace

// Follows one dialog from the e-mail to the closed state, first with Enter and at the end with the
// button, so both ways of submitting are covered.
TEST(AccountSectionsTest, SignsInThroughTheDialogStageByStage)
{
    AccountScreen screen;
    EXPECT_TRUE(screen.section->isVisible());
    screen.clickAction();
    SignInDialog* dialog = screen.dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->promptText()->text(),
              QStringLiteral("Verify your email to use your professional plan on this device."));
    EXPECT_EQ(buttonText(dialog->primaryButton()), QStringLiteral("Send Code"));
    // The dialog has one field at a time. Which controller it is bound to tells the e-mail step
    // from the code step.
    EXPECT_EQ(dialog->field()->controller(), dialog->emailController());
    // The card may be narrower than 420 scaled units but not wider; the limit is rounded to whole
    // pixels in the same scale as the window.
    EXPECT_LE(dialog->parentWidget()->width(), std::lround(AppScale::of(screen.window.get(), 420)));

    // The leading spaces must not stop the code from being sent.
    screen.typeAndEnter(QStringLiteral("  ") + AccountFixture::kEmail);
    dialog = screen.dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(screen.model->stage(), AccountStage::codeSent);
    EXPECT_EQ(dialog->field()->controller(), dialog->codeController()) << "the code field replaces the e-mail field";
    EXPECT_TRUE(dialog->promptText()->text().contains(AccountFixture::kEmail));
    EXPECT_EQ(buttonText(dialog->primaryButton()), QStringLiteral("Verify"));
    EXPECT_EQ(dialog->errorText(), nullptr);

    // A wrong code keeps the dialog at the code with the error under the field.
    screen.typeAndEnter(QStringLiteral("000000"));
    dialog = screen.dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(screen.model->stage(), AccountStage::codeSent);
    // Asserted before the text is read, because the error widget does not exist while there is no
    // error, as the check before the wrong code shows.
    ASSERT_NE(dialog->errorText(), nullptr);
    EXPECT_EQ(dialog->errorText()->text(), QStringLiteral("Unable to verify code"));
    EXPECT_EQ(dialog->errorText()->style().color, QColor(0xFFD32F2F));

    // The right code (typed again, through the Verify button) closes it.
    dialog->codeController()->setText(QStringLiteral("123456"));
    // This click does not go through the typing helper, so the test waits for the stage and for
    // the closing itself. Either could come first.
    QTest::mouseClick(dialog->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return screen.model->stage() == AccountStage::signedIn && !screen.dialog(); }));
    screen.settle();
    // The same button now has the other role, and its icon is what tells the two apart.
    EXPECT_EQ(screen.section->actionButton()->options().icon, AppIcons::kLogout) << "the sign-out row";
    ASSERT_NE(screen.section->teamSection(), nullptr);
    EXPECT_TRUE(screen.section->teamSection()->isVisible());
    // The header names the team's owner.
    QStringList header;
    // Collects every styled text in the card, so the check holds wherever the header puts the
    // address.
    for (StyledText* text : screen.section->findChildren<StyledText*>())
        header.append(text->text());
    EXPECT_TRUE(header.contains(QStringLiteral("skipper@example.com"))) << header.join(u',').toStdString();
}

// Separates two ways of closing. The cancel button gives up a code that was sent, while a tap on
// the barrier only hides the dialog and leaves the code entry waiting.
TEST(AccountSectionsTest, CancelInEachStage)
{
    enum class Close { cancelButton, barrier };
    struct Case {
        const char* name;
        bool sendCodeFirst;
        Close close;
        AccountStage stageAfter;
        // The next dialog's field.
        bool reopensAtCode;
    };
    const Case cases[] = {
        {"cancel at the e-mail only closes", false, Close::cancelButton, AccountStage::signedOut, false},
        {"cancel at the code ends the code entry", true, Close::cancelButton, AccountStage::signedOut, false},
        {"a tap beside the card keeps the code entry", true, Close::barrier, AccountStage::codeSent, true},
        {"a tap beside the card at the e-mail changes nothing", false, Close::barrier, AccountStage::signedOut, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccountScreen screen;
        screen.clickAction();
        // Either a code is really sent, or an address is typed and never submitted. The second
        // address must be forgotten when the dialog is opened again.
        if (c.sendCodeFirst)
            screen.typeAndEnter(AccountFixture::kEmail);
        else
            QTest::keyClicks(screen.dialog()->field(), QStringLiteral("typed@example.com"));
        SignInDialog* dialog = screen.dialog();
        ASSERT_NE(dialog, nullptr);
        // The point (3, 3) lies in the corner of the overlay, outside the centred card, so the
        // click lands on the barrier.
        if (c.close == Close::cancelButton)
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        else
            QTest::mouseClick(screen.window->findChild<WindowOverlay*>(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
        screen.settle();
        EXPECT_EQ(screen.dialog(), nullptr);
        EXPECT_EQ(screen.model->stage(), c.stageAfter);
        EXPECT_FALSE(screen.model->error());
        // Closing must not contact the provider: one request where a code was sent before, none
        // otherwise.
        EXPECT_EQ(screen.account.provider.callCount(QStringLiteral("InitiateAuth")), c.sendCodeFirst ? 1 : 0);

        // The sign-in row opens the dialog again: at the code while one is awaited, else at the
        // e-mail filled with the address a code was last sent to.
        EXPECT_TRUE(screen.section->actionButton()->isEnabled());
        screen.clickAction();
        dialog = screen.dialog();
        ASSERT_NE(dialog, nullptr);
        // Compares two booleans: the field is bound to the code controller exactly when the row
        // expects the code step.
        EXPECT_EQ(dialog->field()->controller() == dialog->codeController(), c.reopensAtCode);
        // An address that was sent comes back, even after a cancel. One that was only typed does
        // not, so the field is empty.
        EXPECT_EQ(dialog->emailController()->text(), c.sendCodeFirst ? AccountFixture::kEmail : QString());
        EXPECT_TRUE(dialog->codeController()->text().isEmpty());
    }
}

// A section can exist without being shown: it is placed for an owner or for several teams, but
// becomes visible only when there is something to choose.
TEST(AccountSectionsTest, TheTeamSwitcherFollowsTheMemberships)
{
    struct Case {
        const char* name;
        QList<Membership> teams;
        bool teamSectionPlaced;
        QStringList choices;
    };
    // The choices are the plan names with a capital letter, in the order of the memberships: crew
    // and team become Crew and Team. An empty list means that no menu is expected.
    const Case cases[] = {
        {"no team", {}, false, {}},
        {"one team as a member", {kCrew}, false, {}},
        {"one team as its owner: placed, but nothing to switch", {kOwnTeam}, true, {}},
        {"two teams", {kCrew, kOwnTeam}, true, {QStringLiteral("Crew"), QStringLiteral("Team")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccountScreen screen(c.teams);
        ASSERT_TRUE(screen.signInThroughTheDialog());
        screen.settle();
        TeamSettingsSection* team = screen.section->teamSection();
        EXPECT_EQ(team != nullptr, c.teamSectionPlaced);
        SettingsMenuButton* menu = team ? team->teamMenu() : nullptr;
        // Without a section the menu is null too, and the && stops before the section is touched.
        EXPECT_EQ(menu != nullptr && team->isVisible(), !c.choices.isEmpty());
        if (!menu)
            continue;
        menu->openMenu();
        QStringList labels;
        // The panel is searched while the menu is open, and its texts are compared in order, so a
        // reordered list fails as well.
        for (StyledText* item : menu->menuPanel()->findChildren<StyledText*>())
            labels.append(item->text());
        menu->closeMenu();
        EXPECT_EQ(labels, c.choices);

        // Choosing the active team does nothing; the other one switches and calls back.
        const int calls = static_cast<int>(screen.changedCalls.size());
        // org-7 is active by default although nobody chose it, so choosing it must not call back
        // either.
        team->chooseTeam(QStringLiteral("org-7"));
        screen.settle();
        EXPECT_EQ(screen.changedCalls.size(), calls);
        team->chooseTeam(QStringLiteral("org-8"));
        // Waits for exactly one more call. The switch is asynchronous, so the list may still be
        // unchanged when chooseTeam returns.
        ASSERT_TRUE(waitUntil([&] { return screen.changedCalls.size() == calls + 1; }));
        EXPECT_EQ(screen.changedCalls.last(), QStringLiteral("org-8"));
        screen.settle();
        // Fetched again from the card, because the account change may have rebuilt the section.
        // The closed button must now name the plan of org-8.
        EXPECT_EQ(screen.section->teamSection()->teamMenu()->button()->labelText()->text(), QStringLiteral("Team"));
    }
}

// Without a configured client the card stays hidden and has no button to start from, even though
// the backend has a team for the user.
TEST(AccountSectionsTest, NothingShowsWithoutTheServices)
{
    AccountScreen screen({kCrew}, false);
    EXPECT_FALSE(screen.section->isVisible());
    EXPECT_EQ(screen.section->actionButton(), nullptr);
    // A local widget with the window as its parent: it is declared after the screen, so it is
    // destroyed first and takes itself off the window's list of children.
    TeamSettingsSection team(*screen.model, screen.window.get());
    screen.settle();
    EXPECT_FALSE(team.isVisible());
}

// Errors from the card have no dialog to appear in, so they go to a snack bar of the window. The
// test checks that a failure shows one and that a later success does not.
TEST(AccountSectionsTest, FailedSwitchAndSignOutShowInASnackBar)
{
    AccountScreen screen;
    ASSERT_TRUE(screen.signInThroughTheDialog());
    screen.settle();
    // Switched on only after the sign-in, so that the failure falls on storing the choice.
    screen.account.preferences.setFailWrites(true);
    screen.section->teamSection()->chooseTeam(QStringLiteral("org-8"));
    ASSERT_TRUE(waitUntil([&] { return SnackBar::current(screen.window.get()) != nullptr; }));
    EXPECT_EQ(SnackBar::current(screen.window.get())->message(), QStringLiteral("Unable to switch plan"));

    // No error: no snack bar.
    SnackBar::current(screen.window.get())->dismiss();
    screen.account.preferences.setFailWrites(false);
    // A successful action leaves no error behind. The old bar was dismissed before it, so a bar
    // found below could only be a new one.
    ASSERT_TRUE(finishTask(screen.model->setActiveTeam(QStringLiteral("org-7"))));
    // Called directly, as there is no failed action to trigger it: with no error in the view model
    // it must add nothing.
    showAccountErrorToast(screen.window.get(), *screen.model, *AppLocalizations::of(screen.window.get()));
    EXPECT_EQ(SnackBar::current(screen.window.get()), nullptr);

    // Signing out from the card.
    screen.clickAction();
    // The click only starts the sign-out; the stage changes once the action has got that far.
    ASSERT_TRUE(waitUntil([&] { return screen.model->stage() == AccountStage::signedOut; }));
    screen.settle();
    // The card is back in its first state, with the sign-in icon on the button and no team
    // section, so the next click would open the dialog again.
    EXPECT_EQ(screen.section->actionButton()->options().icon, AppIcons::kVerifiedUser);
    EXPECT_EQ(screen.section->teamSection(), nullptr);
}
