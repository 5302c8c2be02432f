/*
 * Keeps the instruments settings in step with the view model in two separate parts: a top card
 * with the scan, add and priority controls, and a list of source cards. Each change notification
 * schedules sync(), which rebuilds the top only when its shape differs and reuses the card of each
 * source that still exists. User actions go the other way, as detached tasks that call the view
 * model and let its notification bring the result back. Those tasks may outlast the section, so
 * they either hold no pointer to it or check one after waiting.
 */
#include "core/ui/instruments/views/instruments_settings_section.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/instruments/view_models/instruments_view_model.h"
#include "core/ui/instruments/views/instruments_failover_section.h"
#include "core/ui/instruments/views/instruments_source_card.h"
#include "core/ui/widgets/controls/settings_button.h"
#include "core/ui/widgets/layout/deferred_rebuild.h"
#include "core/ui/widgets/layout/snack_bar.h"
#include "core/ui/widgets/settings/settings_card.h"
#include "core/ui/widgets/settings/settings_expandable.h"
#include "core/ui/widgets/settings/settings_menu_button.h"
#include "core/ui/widgets/settings/settings_rows.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/styled_text.h"
#include "core/utils/async/await_started.h"
#include "core/utils/async/detach.h"
#include "core/utils/bidi_text.h"

#include <QEvent>
#include <QVBoxLayout>

#include <cmath>

namespace {

int px(double v)
{
    return static_cast<int>(std::lround(v));
}

// Stores the new source, then opens its card. Runs on when the section goes: the view model
// outlives it.
QCoro::Task<> addAndOpen(InstrumentsViewModel& viewModel, NmeaSourceConfig source)
{
    // Taken before the record is moved away. The record is a by-value parameter, so it lives in
    // the coroutine's frame and does not depend on the caller.
    const QString id = source.id;
    QCoro::Task<> upsert = viewModel.upsertSource(std::move(source));
    co_await Async::awaitStarted(upsert);
    viewModel.setExpandedSourceId(id);
}

} // namespace

InstrumentsSettingsSection::InstrumentsSettingsSection(InstrumentsViewModel& viewModel, bool showHeader,
                                                       QWidget* parent, TimerSource& timers)
    : QWidget(parent), _viewModel(viewModel), _showHeader(showHeader), _timers(timers)
{
    setObjectName(QStringLiteral("InstrumentsSettingsSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The top and the cards have containers of their own, so clearing the top for a rebuild cannot
    // touch a card in which the user is typing.
    _top = new QWidget(this);
    auto* topColumn = new QVBoxLayout(_top);
    topColumn->setContentsMargins(0, 0, 0, 0);
    topColumn->setSpacing(0);
    column->addWidget(_top);
    _cardList = new QWidget(this);
    auto* cardColumn = new QVBoxLayout(_cardList);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(0);
    column->addWidget(_cardList);
    _sync = new DeferredRebuild(this, [this] { sync(); });
    connect(&_viewModel, &InstrumentsViewModel::changed, _sync, &DeferredRebuild::schedule);
    sync();
}

// Walks the view model's sources because the hash has no order. A source whose card is not made
// yet, as sync() runs deferred, is left out.
QList<InstrumentsSourceCard*> InstrumentsSettingsSection::cards() const
{
    QList<InstrumentsSourceCard*> shown;
    for (const NmeaSourceConfig& source : _viewModel.sources()) {
        if (InstrumentsSourceCard* card = _cards.value(source.id))
            shown.append(card);
    }
    return shown;
}

// Not a coroutine itself: the name and port are settled at once, and the returned task belongs to
// addAndOpen(), which keeps no reference to this section.
QCoro::Task<> InstrumentsSettingsSection::addSource(NmeaTransport transport)
{
    const AppLocalizations* texts = AppLocalizations::of(this);
    const QString name = texts ? InstrumentsSourceCard::transportLabel(transport, *texts)
                               : NmeaEnums::upperName(transport);
    NmeaSourceConfig source = _viewModel.newSource(name, transport);
    // value(0) gives an empty string when no port is present, so a serial source can be added
    // before its device is plugged in.
    if (transport == NmeaTransport::serial)
        source.serialPort = _viewModel.availableSerialPorts(true).value(0);
    return addAndOpen(_viewModel, std::move(source));
}

// One button both starts and cancels. The flag marks a scan the user stopped, so that runScan()
// does not report an empty result as "nothing found"; it is reset before each new scan.
void InstrumentsSettingsSection::tapScan()
{
    if (_viewModel.isScanning()) {
        _cancelRequested = true;
        _viewModel.cancelScan();
        return;
    }
    _cancelRequested = false;
    detach(runScan(), QStringLiteral("instrument scan"));
}

// Waits for the scan, then shows one message: failure first, then a single source by its label,
// several by their number, and none only if the user did not cancel. Sources found before a cancel
// are still reported.
QCoro::Task<> InstrumentsSettingsSection::runScan()
{
    // The section can be destroyed while the coroutine waits. The pointer then turns null, and no
    // member is touched after the wait before it is checked.
    QPointer<InstrumentsSettingsSection> self(this);
    InstrumentsViewModel& viewModel = _viewModel;
    QStringList labels;
    bool failed = false;
    try {
        QCoro::Task<QStringList> scan = viewModel.scan();
        labels = co_await Async::awaitStarted(scan);
    } catch (const std::exception&) {
        failed = true;
    }
    if (!self)
        co_return;
    const AppLocalizations* texts = AppLocalizations::of(self);
    if (!texts)
        co_return;
    if (failed)
        SnackBar::show(self, texts->settingsNmeaScanFailed());
    else if (labels.size() == 1)
        SnackBar::show(self, texts->settingsNmeaScanFound(BidiText::isolate(labels.first())));
    else if (labels.size() > 1)
        SnackBar::show(self, texts->settingsNmeaScanFoundCount(labels.size()));
    else if (!self->_cancelRequested)
        SnackBar::show(self, texts->settingsNmeaScanNotFound());
}

bool InstrumentsSettingsSection::event(QEvent* event)
{
    // The catalogue and the theme are found through the parents: look again once placed or shown.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        // The shape only records whether texts exist, not which language or theme applies.
        // Clearing it forces the top to be rebuilt with what the new parents provide.
        _topShape.clear();
        _sync->schedule();
    }
    return QWidget::event(event);
}

void InstrumentsSettingsSection::sync()
{
    rebuildTop();
    syncCards();
}

// The progress text is isolated as left-to-right so that it keeps its order inside a right-to-left
// sentence. Before the first progress arrives, the general scanning text is used.
QString InstrumentsSettingsSection::scanStatusText(const AppLocalizations& texts) const
{
    const std::optional<QString>& progress = _viewModel.scanProgress();
    return progress ? texts.settingsNmeaScanProgress(BidiText::isolateLtr(*progress)) : texts.settingsNmeaScanning();
}

void InstrumentsSettingsSection::rebuildTop()
{
    const AppLocalizations* texts = AppLocalizations::of(this);
    const bool scanning = _viewModel.isScanning();
    const bool several = _viewModel.sources().size() > 1;
    // The progress label changes in place: rebuilding the row would drop a press on its buttons.
    const QString shape = QStringLiteral("%1|%2|%3").arg(texts ? 1 : 0).arg(scanning ? 1 : 0).arg(several ? 1 : 0);
    // The shape holds three flags: texts found, scanning, more than one source. Idle with two
    // sources is 1|0|1, and a third source leaves it the same, so the card and an open editor
    // stay; starting a scan makes it 1|1|1 and rebuilds.
    if (shape == _topShape) {
        if (_scanStatus && texts)
            _scanStatus->setText(scanStatusText(*texts));
        return;
    }
    _topShape = shape;
    QLayout* column = _top->layout();
    DeferredRebuild::clear(column);
    // The widgets behind these pointers go with the cleared column, and the public getters hand
    // the pointers out. They must be null before the early return below, and they stay null for
    // parts this shape does not have.
    _scanButton = nullptr;
    _addMenu = nullptr;
    _scanStatus = nullptr;
    _failover = nullptr;
    if (!texts)
        return;
    if (_showHeader)
        column->addWidget(buildSettingsSectionHeader(this, texts->settingsNmeaSection()));

    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    if (scanning) {
        const std::optional<QString>& progress = _viewModel.scanProgress();
        _scanStatus = new StyledText(progress ? texts->settingsNmeaScanProgress(BidiText::isolateLtr(*progress))
                                              : texts->settingsNmeaScanning(),
                                     AppScale::settingsMetaSecondary(this));
        _scanStatus->setObjectName(QStringLiteral("ScanStatus"));
        _scanStatus->setWrap(false);
        _scanStatus->setMaxLines(1);
        _scanStatus->setEllipsis(true);
        _scanStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Ignoring the preferred width lets a long status be cut with an ellipsis instead of
        // widening the row and pushing the buttons aside.
        _scanStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    SettingsButton::Options scan;
    scan.buttonLabel = scanning ? texts->settingsNmeaCancelScan() : texts->settingsNmeaScan();
    scan.isDestructive = scanning;
    _scanButton = new SettingsButton(scan, [this] { tapScan(); });
    QList<SettingsMenuOption> options;
    for (NmeaTransport transport : {NmeaTransport::tcp, NmeaTransport::udp, NmeaTransport::serial})
        options.append(
            {QVariant(static_cast<int>(transport)), InstrumentsSourceCard::transportLabel(transport, *texts)});
    _addMenu = new SettingsMenuButton(
        texts->settingsInstrumentsAdd(), options,
        [this](const QVariant& value) {
            // The option's value is the transport stored as an integer above, so the two casts
            // must stay a pair.
            detach(addSource(static_cast<NmeaTransport>(value.toInt())), QStringLiteral("instrument source add"));
        },
        QVariant(), !scanning, false);
    // "Add" names the action: the whole word shows in every language.
    _addMenu->setFitsLabel(true);
    rows->addWidget(
        buildSettingsListActionsRow(this, texts->settingsInstrumentsAddSource(), _scanStatus, {_scanButton, _addMenu}));
    if (several) {
        rows->addWidget(buildSettingsDivider());
        // A scan starting or ending rebuilds the card: the editor opens as the user left it.
        _failover = new SettingsExpandable(
            texts->settingsInstrumentsFailover(), [this] { return new InstrumentsFailoverSection(_viewModel, this); },
            content, _failoverExpanded);
        connect(_failover, &SettingsExpandable::expandedChanged, this,
                [this](bool expanded) { _failoverExpanded = expanded; });
        rows->addWidget(_failover);
    } else {
        // With fewer than two sources the editor is gone, and its open state is forgotten: it
        // starts collapsed when a second source is added later.
        _failoverExpanded = false;
    }
    column->addWidget(new SettingsCard(content, this));
}

// Matches cards to sources by id, so a card keeps its typed text and open parts when its record
// changes or moves in the order.
void InstrumentsSettingsSection::syncCards()
{
    const QList<NmeaSourceConfig> sources = _viewModel.sources();
    const std::optional<QString>& expanded = _viewModel.expandedSourceId();
    QHash<QString, InstrumentsSourceCard*> kept;
    for (const NmeaSourceConfig& source : sources) {
        // take() removes each card still needed from the old hash, so what remains afterwards has
        // no source. With cards a and b and sources b and c, b is kept, c is made, and a is left
        // over and deleted.
        InstrumentsSourceCard* card = _cards.take(source.id);
        if (!card)
            card = new InstrumentsSourceCard(_viewModel, source, _timers, _cardList);
        else
            card->setSource(source);
        card->refreshStatus();
        // The view model holds a single expanded id, so opening one card closes the one open
        // before. With no id set, the comparison is false for each card.
        card->setExpanded(expanded == source.id);
        kept.insert(source.id, card);
    }
    for (InstrumentsSourceCard* gone : std::as_const(_cards))
        delete gone;
    _cards = kept;

    auto* column = static_cast<QVBoxLayout*>(_cardList->layout());
    // Deletes the layout items only. The cards are children of the container and survive, to be
    // added again in the current order.
    while (QLayoutItem* item = column->takeAt(0))
        delete item;
    if (sources.isEmpty())
        return;
    column->addSpacing(px(AppScale::of(this, 16)));
    for (const NmeaSourceConfig& source : sources) {
        column->addWidget(_cards.value(source.id));
        column->addSpacing(px(AppScale::of(this, 12)));
    }
}
