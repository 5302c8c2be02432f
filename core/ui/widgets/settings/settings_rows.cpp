/*
 * Builds the parts of a settings section: labelled rows, headers, dividers and lists of grouped
 * rows. Most row builders make a label and a control, and rowOf or settingsRow wraps them in a box
 * of the common height and side padding; the text-field row has a class of its own. The widgets
 * are created without a parent and returned as raw pointers, so the caller has to place them in a
 * layout or otherwise own them. The context widget supplies the scale and isn't made the parent.
 */
#include "core/ui/widgets/settings/settings_rows.h"

#include "core/ui/widgets/controls/settings_button.h"
#include "core/ui/widgets/controls/settings_switch.h"
#include "core/ui/widgets/controls/settings_text_field.h"
#include "core/ui/widgets/controls/text_field_controller.h"
#include "core/ui/widgets/settings/settings_text_field_row.h"
#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/styled_text.h"

#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

int px(double v)
{
    return static_cast<int>(std::lround(v));
}

// Up to two lines, then an ellipsis. The expanding policy lets the label take the row's free
// width, which keeps the control at the right edge.
StyledText* rowLabel(const QWidget* c, const QString& text)
{
    auto* label = new StyledText(text, AppScale::settingsLabel(c));
    label->setMaxLines(2);
    label->setEllipsis(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

// A box of the row height with the row's side padding; the child centred in it.
class SettingsRowBox final : public QWidget {
public:
    SettingsRowBox(const QWidget* c, QWidget* child)
    {
        setFixedHeight(px(settingsRowHeight(c)));
        auto* layout = new QHBoxLayout(this);
        const int side = px(AppScale::of(c, 16));
        layout->setContentsMargins(side, 0, side, 0);
        layout->setSpacing(0);
        // The stretch gives the child the full width between the paddings, so the centring applies
        // to the vertical direction alone.
        layout->addWidget(child, 1, Qt::AlignVCenter);
    }
};

class SettingsDivider final : public QWidget {
public:
    SettingsDivider()
    {
        setObjectName(QStringLiteral("SettingsDivider"));
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgba(AppPalette::kToolkitGrey100));
    }
};

// Puts the parts side by side, each with the stretch at the same index. Null parts are skipped
// without shifting the later indexes, and a missing stretch counts as 0.
QWidget* rowOf(const QWidget* c, const QList<QWidget*>& parts, const QList<int>& stretches)
{
    auto* content = new QWidget;
    auto* layout = new QHBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < parts.size(); ++i) {
        // A stretched part gets no alignment and so fills its cell, while a part with stretch 0
        // keeps its own height and is centred vertically. With stretches of 1 and 0, the label
        // fills the row and the control stays at its natural width.
        if (parts[i])
            layout->addWidget(parts[i], stretches.value(i), stretches.value(i) ? Qt::Alignment() : Qt::AlignVCenter);
    }
    return settingsRow(c, content);
}

} // namespace

QWidget* settingsRow(const QWidget* context, QWidget* child)
{
    return new SettingsRowBox(context, child);
}

QWidget* buildSettingsDivider()
{
    return new SettingsDivider;
}

QWidget* buildSettingsSectionHeader(const QWidget* c, const QString& title, std::optional<QString> infoValue)
{
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("SettingsSectionHeader"));
    auto* layout = new QHBoxLayout(header);
    const QMarginsF padding = AppScale::settingsHeaderPadding(c);
    layout->setContentsMargins(px(padding.left()), px(padding.top()), px(padding.right()), px(padding.bottom()));
    layout->setSpacing(0);
    auto* titleText = new StyledText(title.toUpper(), AppScale::sectionLabel(c), header);
    titleText->setWrap(false);
    layout->addWidget(titleText);
    // Takes up the free width, so the title stays on the left and the info text, if there is one,
    // ends at the right padding.
    layout->addStretch(1);
    // An unset value adds no widget; a set but empty string still adds an empty text.
    if (infoValue) {
        auto* info = new StyledText(*infoValue, AppScale::settingsMetaSecondary(c), header);
        info->setWrap(false);
        layout->addWidget(info);
    }
    return header;
}

QWidget* buildSettingsToggleRow(const QWidget* c, const QString& label, std::function<void(bool)> onChanged, bool value)
{
    return rowOf(c, {rowLabel(c, label), new SettingsSwitch(value, std::move(onChanged))}, {1, 0});
}

QWidget* buildSettingsActionRow(const QWidget* c, const QString& label, std::function<void()> onTap,
                                SettingsActionRowOptions options)
{
    SettingsButton::Options buttonOptions;
    buttonOptions.buttonLabel = options.buttonLabel;
    buttonOptions.icon = options.icon;
    buttonOptions.isDestructive = options.isDestructive;
    buttonOptions.isDisabled = options.isDisabled;
    return rowOf(c, {rowLabel(c, label), new SettingsButton(buttonOptions, std::move(onTap))}, {1, 0});
}

QWidget* buildSettingsTextFieldRow(const QWidget* c, TextFieldController* controller, const QString& label,
                                   std::function<void()> commit, SettingsTextFieldRowOptions options)
{
    SettingsTextField::Options fieldOptions;
    fieldOptions.keyboardType = options.keyboardType;
    fieldOptions.textAlign = Qt::AlignRight;
    fieldOptions.autocorrect = true;
    // The commit callback is copied here and, with saveOnChanged, into the change handler as well.
    // Finishing an edit therefore commits again after the commits made while typing, so the
    // callback must tolerate repeated calls.
    fieldOptions.onEditingComplete = commit;
    if (options.saveOnChanged)
        fieldOptions.onChanged = [commit](const QString&) {
            // An empty std::function throws when called, so a row built without a commit must skip
            // the call.
            if (commit)
                commit();
        };
    auto* field = new SettingsTextField(controller, fieldOptions);
    return new SettingsTextFieldRow(rowLabel(c, label), field);
}

QWidget* buildSettingsListActionsRow(const QWidget* c, const QString& label, QWidget* trailing,
                                     const QList<QWidget*>& actions)
{
    auto* content = new QWidget;
    auto* layout = new QHBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* text = new StyledText(label, AppScale::settingsLabel(c));
    text->setWrap(false);
    text->setMaxLines(1);
    text->setEllipsis(true);
    // Preferred, unlike the expanding policy in rowLabel: here the trailing view gets the free
    // width, and the label can still shrink to its ellipsis.
    text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    layout->addWidget(text, 0, Qt::AlignVCenter);
    // Without a trailing view, an empty widget takes the stretch, so the actions still end up at
    // the right edge.
    QWidget* fill = trailing ? trailing : new QWidget;
    // Overrides the horizontal policy of the caller's own widget and keeps its vertical one.
    fill->setSizePolicy(QSizePolicy::Expanding, fill->sizePolicy().verticalPolicy());
    layout->addWidget(fill, 1, Qt::AlignVCenter);
    for (QWidget* action : actions) {
        layout->addSpacing(px(AppScale::of(c, 8)));
        layout->addWidget(action, 0, Qt::AlignVCenter);
    }
    return settingsRow(c, content);
}

// The order inside each group is kept. Groups {a, b}, {} and {c} give a, b, divider, divider, c;
// an empty outer list gives an empty result.
QList<QWidget*> buildSettingsGroupedRows(const QList<QList<QWidget*>>& groups)
{
    QList<QWidget*> rows;
    for (int i = 0; i < groups.size(); ++i) {
        if (i > 0)
            rows.append(buildSettingsDivider());
        rows.append(groups[i]);
    }
    return rows;
}

// Option values are opaque here and go back to the callback unchanged. The template in the header
// passes list indexes: for values 10, 20, 30 with 20 as the current one, selected is 1, and
// choosing the last entry reports index 2. If the current value isn't in the list, selected is an
// invalid QVariant and no entry is highlighted.
QWidget* buildSettingsDropdownRowOfOptions(const QWidget* c, const QList<SettingsMenuOption>& options,
                                           const QString& label, const QString& buttonLabel,
                                           std::function<void(const QVariant&)> onChanged, QVariant selected)
{
    auto* button = new SettingsMenuButton(buttonLabel, options, std::move(onChanged), std::move(selected), true, false);
    return rowOf(c, {rowLabel(c, label), button}, {1, 0});
}
