/*
 * Reads the error left by the last action and shows its localized message; it leaves that error
 * set in the view model.
 */
#include "core/ui/account/views/account_error_toast.h"

#include "core/ui/account/view_models/account_view_model.h"
#include "core/ui/widgets/layout/snack_bar.h"

void showAccountErrorToast(QWidget* context, const AccountViewModel& viewModel, const AppLocalizations& localizations)
{
    if (const std::optional<AccountError> error = viewModel.error())
        SnackBar::show(context, AccountErrorMessage::message(*error, localizations));
}
