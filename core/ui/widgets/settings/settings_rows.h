#pragma once

#include "core/ui/widgets/settings/settings_menu_button.h"
#include "core/ui/widgets/style/app_icons.h"
#include "core/ui/widgets/style/settings_metrics.h"

#include <QList>
#include <QMarginsF>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class QWidget;
class TextFieldController;

// The rows and sizes every settings section is built from: fixed-height rows with a label on
// the left and a control on the right, section headers, dividers and grouped rows.

// A box of settingsRowHeight with of(16) left and right, the child centred in it.
QWidget* settingsRow(const QWidget* context, QWidget* child);
// A horizontal rule 1 high (not scaled) in the toolkit's grey shade 100.
QWidget* buildSettingsDivider();
// The title in upper case (sectionLabel) and, when given, `infoValue` at the end of the line
// (settingsMetaSecondary), padded by settingsHeaderPadding.
QWidget* buildSettingsSectionHeader(const QWidget* context, const QString& title,
                                    std::optional<QString> infoValue = std::nullopt);
// The label and a SettingsSwitch.
QWidget* buildSettingsToggleRow(const QWidget* context, const QString& label, std::function<void(bool)> onChanged,
                                bool value);

struct SettingsActionRowOptions {
    std::optional<QString> buttonLabel;
    AppIcon icon;
    // Delete and reset rows keep the default; every other row passes false.
    bool isDestructive = true;
    bool isDisabled = false;
};
// The label and a SettingsButton (not a drop-down) with those values.
QWidget* buildSettingsActionRow(const QWidget* context, const QString& label, std::function<void()> onTap,
                                SettingsActionRowOptions options = {});

struct SettingsTextFieldRowOptions {
    Qt::InputMethodHints keyboardType = Qt::ImhNone;
    // true: every edit commits; false: only finishing the edit (Enter or leaving the field).
    bool saveOnChanged = true;
};
// The label, a gap of of(12) and a right-aligned SettingsTextField 0.6 of the row's inner
// width wide, at most of(380).
QWidget* buildSettingsTextFieldRow(const QWidget* context, TextFieldController* controller, const QString& label,
                                   std::function<void()> commit, SettingsTextFieldRowOptions options = {});

// The label on one line at its natural width (cut with an ellipsis when short of room), the
// trailing view filling the rest (an empty box when none), then each action after a gap of
// of(8).
QWidget* buildSettingsListActionsRow(const QWidget* context, const QString& label, QWidget* trailing,
                                     const QList<QWidget*>& actions);
// One list of the groups' views with a divider between consecutive groups (none before the
// first or after the last; an empty group still sits between two dividers).
QList<QWidget*> buildSettingsGroupedRows(const QList<QList<QWidget*>>& groups);

// The label and a SettingsMenuButton offering `values` under `labelFor`'s texts, showing the
// current value's text; choosing one (the current one too) calls `onChanged` with it.
QWidget* buildSettingsDropdownRowOfOptions(const QWidget* context, const QList<SettingsMenuOption>& options,
                                           const QString& label, const QString& buttonLabel,
                                           std::function<void(const QVariant&)> onChanged, QVariant selected);

template <typename T>
QWidget* buildSettingsDropdownRow(const QWidget* context, const QList<T>& values, const QString& label,
                                  std::function<QString(const T&)> labelFor, std::function<void(const T&)> onChanged,
                                  const T& current)
{
    QList<SettingsMenuOption> options;
    int selected = -1;
    for (int i = 0; i < values.size(); ++i) {
        options.append({QVariant(i), labelFor(values[i])});
        if (values[i] == current)
            selected = i;
    }
    return buildSettingsDropdownRowOfOptions(
        context, options, label, labelFor(current),
        [values, onChanged = std::move(onChanged)](const QVariant& index) {
            const int i = index.toInt();
            if (i >= 0 && i < values.size())
                onChanged(values[i]);
        },
        selected >= 0 ? QVariant(selected) : QVariant());
}
