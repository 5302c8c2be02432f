#pragma once

#include <QPointer>
#include <QWidget>

class AccountViewModel;
class DeferredRebuild;
class SettingsButton;
class SettingsTextField;
class StyledText;
class TextFieldController;
class WindowOverlay;

// The e-mail sign-in, as a card at most of(420) wide over the dimmed window: the title, a
// prompt (or "code sent to" the pending address), the e-mail field (or, once a code was sent,
// the code field), the view model's error in red, and Cancel and the primary action (Send code,
// or Verify). Enter in a field runs the primary action. Everything is disabled while an action
// runs. A successful verification closes the dialog; Cancel ends a code entry and closes it;
// a tap beside the card or Escape closes it and changes nothing, so a sign-in waiting for its
// code is taken up again by the next dialog.
//
// The e-mail field starts with the view model's pending address, the code field empty; both
// live as long as the dialog. Follows the view model while open.
class SignInDialog final : public QWidget {
    Q_OBJECT
public:
    // Opens the dialog over the window of `context` and returns at once. Does not take
    // ownership of `viewModel`, which must outlive the dialog.
    static SignInDialog* open(QWidget* context, AccountViewModel& viewModel);
    // The dialog open over the window of `context`, if any.
    static SignInDialog* openIn(const QWidget* context);

    TextFieldController* emailController() const { return _email; }
    TextFieldController* codeController() const { return _code; }
    // The field shown for the current stage.
    SettingsTextField* field() const { return _field; }
    SettingsButton* primaryButton() const { return _primary; }
    SettingsButton* cancelButton() const { return _cancel; }
    // The red error line, or nullptr while there is no error.
    StyledText* errorText() const { return _error; }
    StyledText* promptText() const { return _prompt; }

    // The actions of the buttons and of Enter.
    void sendCode();
    void verify();
    void cancel();
    // Closes without changing the sign-in (a tap beside the card, Escape).
    void dismiss();

private:
    SignInDialog(AccountViewModel& viewModel, QWidget* parent);
    void rebuild();
    void runPrimary();

    AccountViewModel& _viewModel;
    TextFieldController* _email;
    TextFieldController* _code;
    DeferredRebuild* _rebuild;
    QPointer<WindowOverlay> _overlay;
    SettingsTextField* _field = nullptr;
    SettingsButton* _primary = nullptr;
    SettingsButton* _cancel = nullptr;
    StyledText* _error = nullptr;
    StyledText* _prompt = nullptr;
    bool _closed = false;
};
