/*
 * Edits one source record through a collapsible card: a header with names and status badges, and a
 * body with the fields. The card does not change its own record on an edit; it sends a changed
 * copy to the view model, and the newer record comes back through setSource(). Choices such as the
 * transport are sent at once, while typed text waits for a delay that restarts with each edit. The
 * text controllers belong to the card and not to the rows, so typed text survives a rebuild of the
 * body. Opening the card also goes through the view model, unlike the advanced part, whose state
 * is kept here.
 */
#include "core/ui/instruments/views/instruments_source_card.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/instruments/view_models/instruments_view_model.h"
#include "core/ui/instruments/views/source_status_badges.h"
#include "core/ui/widgets/controls/expand_chevron.h"
#include "core/ui/widgets/controls/expandable_surface.h"
#include "core/ui/widgets/controls/settings_text_field.h"
#include "core/ui/widgets/controls/text_field_controller.h"
#include "core/ui/widgets/layout/deferred_rebuild.h"
#include "core/ui/widgets/settings/settings_card.h"
#include "core/ui/widgets/settings/settings_rows.h"
#include "core/ui/widgets/settings/settings_text_field_row.h"
#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/styled_text.h"
#include "core/utils/async/detach.h"
#include "core/utils/number_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace {

int px(double v)
{
    return static_cast<int>(std::lround(v));
}

// Returns 0 for a serial source, which callers read as "no port to show or store".
int defaultPort(NmeaTransport transport)
{
    switch (transport) {
    case NmeaTransport::tcp:
        return 10110;
    case NmeaTransport::udp:
        return 10112;
    case NmeaTransport::serial:
        break;
    }
    return 0;
}

// Fields a structural change of the record (a row more or less, another choice shown) rebuilds.
bool sameShape(const NmeaSourceConfig& a, const NmeaSourceConfig& b)
{
    // Name, host, port, baud rate and offsets are left out on purpose: their controllers show
    // them, and a rebuild while typing would take the focus from the field.
    return a.transport == b.transport && a.provides == b.provides && a.serialPort == b.serialPort;
}

} // namespace

QString InstrumentsSourceCard::transportLabel(NmeaTransport transport, const AppLocalizations& texts)
{
    switch (transport) {
    case NmeaTransport::udp:
        return texts.settingsInstrumentsUdp();
    case NmeaTransport::serial:
        return texts.settingsInstrumentsSerial();
    case NmeaTransport::tcp:
        break;
    }
    return texts.settingsInstrumentsTcp();
}

InstrumentsSourceCard::InstrumentsSourceCard(InstrumentsViewModel& viewModel, NmeaSourceConfig source,
                                             TimerSource& timers, QWidget* parent)
    : QWidget(parent)
    , _viewModel(viewModel)
    , _source(std::move(source))
    , _timers(timers)
    , _name(new TextFieldController(QString(), this))
    , _host(new TextFieldController(QString(), this))
    , _port(new TextFieldController(QString(), this))
    , _stern(new TextFieldController(QString(), this))
    , _starboard(new TextFieldController(QString(), this))
    , _baud(new TextFieldController(QString(), this))
{
    setObjectName(QStringLiteral("InstrumentsSourceCard"));
    // Fills the controllers before the surface is made, so the rows built on them start with the
    // record's values.
    resetFields();
    const QWidget* c = parent ? parent : this;
    _surface = new ExpandableSurface(
        false,
        [this](ExpandChevron* chevron) {
            _header = new QWidget;
            auto* column = new QVBoxLayout(_header);
            column->setContentsMargins(0, 0, 0, 0);
            chevron->setObjectName(QStringLiteral("SourceCardChevron"));
            column->addWidget(chevron);
            return _header;
        },
        [this] {
            // Until the surface calls this builder, _body is null, and rebuildBody() and
            // setAdvancedOpen() leave the widgets alone. Both depend on this pointer being set
            // before fillBody() runs.
            _body = new QWidget;
            _body->setObjectName(QStringLiteral("SourceCardBody"));
            auto* column = new QVBoxLayout(_body);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            fillBody();
            return _body;
        },
        AppScale::settingsCardPadding(c), [] { return buildSettingsDivider(); });
    connect(_surface, &ExpandableSurface::toggled, this, [this] {
        // A click does not open the surface directly. It sets or clears the expanded id in the
        // view model, and setExpanded() is called from outside with the outcome, so that one card
        // at a time can be open.
        _viewModel.setExpandedSourceId(isExpanded() ? std::nullopt : std::optional<QString>(_source.id));
    });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new SettingsCard(_surface, this));
    refreshStatus();
    rebuildHeader();
    // A TCP or UDP source without a port stores the default the field shows, after the first frame.
    if (_source.port < 1 && _source.transport != NmeaTransport::serial)
        QMetaObject::invokeMethod(
            this, [this] { scheduleSave(); }, Qt::QueuedConnection);
}

InstrumentsSourceCard::~InstrumentsSourceCard()
{
    // The edit of the last 500 ms is dropped with the card.
    if (_pendingSave != 0)
        _timers.cancel(_pendingSave);
}

// A stored port wins; otherwise the transport's default is shown. Port 0 gives "10112" for UDP and
// an empty text for serial.
QString InstrumentsSourceCard::portTextFor(const NmeaSourceConfig& source)
{
    if (source.port > 0)
        return QString::number(source.port);
    const int port = defaultPort(source.transport);
    return port > 0 ? QString::number(port) : QString();
}

QString InstrumentsSourceCard::formatOffset(double meters)
{
    // The comparison also holds for negative zero, which is therefore shown as "0" without a sign.
    return meters == 0 ? QStringLiteral("0") : NumberText::plain(meters);
}

// Overwrites whatever is typed, so it is used only for a new card or a different source. A baud
// rate confirmed earlier is dropped too, or the next save would write it into the other record.
void InstrumentsSourceCard::resetFields()
{
    _name->setText(_source.name);
    _host->setText(_source.host);
    _port->setText(portTextFor(_source));
    _stern->setText(formatOffset(_source.antennaOffsetSternMeters));
    _starboard->setText(formatOffset(_source.antennaOffsetStarboardMeters));
    _baud->setText(QString::number(_source.baudRate));
    _committedBaud.reset();
}

// Takes in a newer record without disturbing the user. A different id resets the whole card; the
// same id updates only fields the user has not touched, and rebuilds the body only if its rows
// would differ.
void InstrumentsSourceCard::setSource(const NmeaSourceConfig& source)
{
    const NmeaSourceConfig old = _source;
    _source = source;
    if (source.id != old.id) {
        // The waiting save was meant for the former source. If it ran now, it would write into the
        // record of the new one.
        if (_pendingSave != 0) {
            _timers.cancel(_pendingSave);
            _pendingSave = 0;
        }
        resetFields();
        _advancedOpen = false;
        rebuildBody();
    } else {
        // While a save is waiting, the typed text is newer than the record and must not be
        // overwritten.
        if (_pendingSave == 0) {
            if (source.host != old.host && _host->text() == old.host)
                _host->setText(source.host);
            // The port field follows only if it still shows the old value or is empty. On a change
            // from 2000 to 3000, a field with "2000" becomes "3000", while a typed "2500" stays.
            const QString oldPortText = old.port < 1 ? QString() : QString::number(old.port);
            if (source.port != old.port && (_port->text() == oldPortText || _port->text().isEmpty()))
                _port->setText(portTextFor(source));
        }
        if (!sameShape(old, source))
            rebuildBody();
    }
    refreshStatus();
    rebuildHeader();
}

// Called on each sync, so it returns early when nothing visible changed. An empty badge list means
// the header may not have been built yet, and then it goes on. A source without a known status
// counts as disconnected.
void InstrumentsSourceCard::refreshStatus()
{
    const NmeaLinkStatus status =
        NmeaLinkStatuses::statusOf(_viewModel.sourceStatuses(), _source.id).value_or(NmeaLinkStatus::disconnected);
    const SourceLiveSignals live = _viewModel.liveSignalsOf(_source.id);
    if (status == _status && live == _live && !_badgeViews.isEmpty())
        return;
    _status = status;
    _live = live;
    rebuildHeader();
}

void InstrumentsSourceCard::setExpanded(bool expanded)
{
    _surface->setExpanded(expanded);
}

bool InstrumentsSourceCard::isExpanded() const
{
    return _surface->isExpanded();
}

// The flag is kept even without a body, because buildAdvanced() reads it when the body is made
// later.
void InstrumentsSourceCard::setAdvancedOpen(bool open)
{
    if (open == _advancedOpen)
        return;
    _advancedOpen = open;
    if (!_body)
        return;
    if (auto* advanced = _body->findChild<ExpandableSurface*>(QStringLiteral("AdvancedSection")))
        advanced->setExpanded(open);
}

QList<StatusBadgeView*> InstrumentsSourceCard::badges() const
{
    QList<StatusBadgeView*> views;
    for (QWidget* view : _badgeViews)
        views.append(static_cast<StatusBadgeView*>(view));
    return views;
}

// Uses the header's width once it has been laid out and the card's own before that, compared with
// 400 scaled units.
bool InstrumentsSourceCard::isNarrow() const
{
    const int w = _header && _header->width() > 0 ? _header->width() : width();
    return w < AppScale::of(this, 400);
}

void InstrumentsSourceCard::rebuildHeader()
{
    const AppLocalizations* texts = AppLocalizations::of(this);
    if (!_header || !texts)
        return;
    _builtWithTexts = true;
    auto* chevron = _header->findChild<ExpandChevron*>(QStringLiteral("SourceCardChevron"));
    QLayout* column = _header->layout();
    // The chevron belongs to the expandable surface, which handed it over once. It is spared here
    // and placed into the new row below; deleting it would leave the card without its control.
    DeferredRebuild::clear(column, chevron);
    _badgeViews.clear();
    const bool narrow = isNarrow();
    // Remembers which arrangement was built, so resizeEvent() can tell when the width has crossed
    // the limit.
    _headerNarrow = narrow;

    auto* titles = new QWidget;
    auto* titleColumn = new QVBoxLayout(titles);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(px(AppScale::of(this, 2)));
    for (const auto& [text, style] :
         {std::pair{_source.displayLabel(), AppScale::settingsLabel(this)},
          std::pair{_source.transportEndpointLabel(), AppScale::settingsMetaSecondary(this)}}) {
        auto* line = new StyledText(text, style, titles);
        line->setWrap(false);
        line->setMaxLines(1);
        line->setEllipsis(true);
        // Lets a long name or address be cut with an ellipsis instead of setting the card's
        // minimum width.
        line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        titleColumn->addWidget(line);
    }

    auto* badges = new QWidget;
    auto* badgeRow = new QHBoxLayout(badges);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    badgeRow->setSpacing(px(AppScale::of(this, narrow ? 12 : 18)));
    for (const SourceBadge& badge : sourceStatusBadges(_source, _status, _live)) {
        auto* view = new StatusBadgeView(badge, *texts, badges);
        badgeRow->addWidget(view);
        _badgeViews.append(view);
    }

    auto* top = new QHBoxLayout;
    top->setSpacing(px(AppScale::of(this, 12)));
    top->addWidget(titles, 1);
    // Wide cards show the badges between titles and chevron; narrow ones get them on a line of
    // their own below, with a stretch that keeps them together at the row's start.
    if (!narrow)
        top->addWidget(badges, 0, Qt::AlignVCenter);
    top->addWidget(chevron, 0, Qt::AlignVCenter);
    static_cast<QVBoxLayout*>(column)->addLayout(top);
    if (narrow) {
        badgeRow->addStretch(1);
        column->setSpacing(px(AppScale::of(this, 8)));
        column->addWidget(badges);
    }
}

void InstrumentsSourceCard::rebuildBody()
{
    if (!_body)
        return;
    DeferredRebuild::clear(_body->layout());
    fillBody();
}

// Builds the rows for the present transport: TCP has address and port, UDP only the port, serial a
// port choice and the baud rate. Expects an empty layout, so rebuildBody() clears it first.
void InstrumentsSourceCard::fillBody()
{
    const AppLocalizations* texts = AppLocalizations::of(this);
    if (!texts)
        return;
    auto* column = static_cast<QVBoxLayout*>(_body->layout());
    const auto commit = [this] { scheduleSave(); };
    QList<QList<QWidget*>> groups;

    const QList<NmeaTransport> transports{NmeaTransport::tcp, NmeaTransport::udp, NmeaTransport::serial};
    groups.append({buildSettingsDropdownRow<NmeaTransport>(
        this, transports, texts->settingsInstrumentsTransport(),
        [texts](const NmeaTransport& t) { return transportLabel(t, *texts); },
        [this](const NmeaTransport& t) { chooseTransport(t); }, _source.transport)});

    SettingsTextFieldRowOptions numeric;
    numeric.keyboardType = Qt::ImhDigitsOnly;
    if (_source.transport == NmeaTransport::tcp)
        groups.append({buildSettingsTextFieldRow(this, _host, texts->settingsNmeaIpAddress(), commit)});
    if (_source.transport != NmeaTransport::serial)
        groups.append({buildSettingsTextFieldRow(this, _port, texts->settingsNmeaPort(), commit, numeric)});
    if (_source.transport == NmeaTransport::serial) {
        QStringList ports;
        // The stored port comes first even if it is not present now, so an unplugged device does
        // not vanish from the choice. Stored B with A and B available gives B, A, without a second
        // B.
        if (!_source.serialPort.isEmpty())
            ports.append(_source.serialPort);
        for (const QString& port : _viewModel.availableSerialPorts()) {
            if (!ports.contains(port))
                ports.append(port);
        }
        // The dropdown gets at least one entry. The empty one is shown as a dash, and
        // chooseSerialPort() ignores it.
        if (ports.isEmpty())
            ports.append(QString());
        const QString shown = ports.contains(_source.serialPort) ? _source.serialPort : ports.first();
        const auto labelFor = [](const QString& port) { return port.isEmpty() ? QStringLiteral("—") : port; };
        groups.append({buildSettingsDropdownRow<QString>(
            this, ports, texts->settingsInstrumentsSerialPort(), labelFor,
            [this](const QString& port) { chooseSerialPort(port); }, shown)});
        SettingsTextFieldRowOptions baud = numeric;
        // The row gets no save on change and an empty commit function, so half-typed rates are not
        // stored; Enter alone leads to commitBaud().
        baud.saveOnChanged = false;
        auto* row = static_cast<SettingsTextFieldRow*>(
            buildSettingsTextFieldRow(this, _baud, texts->settingsInstrumentsBaud(), {}, baud));
        row->field()->setObjectName(QStringLiteral("BaudField"));
        // Enter only: leaving the field stores nothing.
        connect(row->field(), &QLineEdit::returnPressed, this, &InstrumentsSourceCard::commitBaud);
        groups.append({row});
    }
    SettingsActionRowOptions removeOptions;
    removeOptions.buttonLabel = texts->settingsInstrumentsRemove();
    removeOptions.icon = AppIcons::kDelete;
    groups.append({buildSettingsActionRow(
        this, texts->settingsInstrumentsDelete(), [this] { remove(); }, removeOptions)});
    groups.append({buildAdvanced()});
    for (QWidget* row : buildSettingsGroupedRows(groups))
        column->addWidget(row);
}

QWidget* InstrumentsSourceCard::buildAdvanced()
{
    const AppLocalizations* texts = AppLocalizations::of(this);
    const QString title = texts->settingsInstrumentsAdvanced();
    auto header = [this, title](ExpandChevron* chevron) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        TextStyle style = AppScale::settingsLabel(this);
        style.color = QColor::fromRgba(AppPalette::kGrey);
        layout->addWidget(new StyledText(title, style, row), 1);
        layout->addWidget(chevron, 0, Qt::AlignVCenter);
        return row;
    };
    auto body = [this, texts] {
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        QList<QList<QWidget*>> groups;
        groups.append(
            {buildSettingsTextFieldRow(this, _name, texts->settingsInstrumentsName(), [this] { scheduleSave(); })});
        const std::pair<NmeaDataKind, QString> kinds[] = {
            {NmeaDataKind::position, texts->settingsInstrumentsProvidesPosition()},
            {NmeaDataKind::heading, texts->settingsInstrumentsProvidesHeading()},
            {NmeaDataKind::speed, texts->settingsInstrumentsProvidesSpeed()},
            {NmeaDataKind::ais, texts->settingsInstrumentsProvidesAis()},
        };
        for (const auto& [kind, label] : kinds) {
            groups.append({buildSettingsToggleRow(
                this, label, [this, kind](bool on) { setProvides(kind, on); }, _source.providesKind(kind))});
        }
        // The antenna offsets matter only for a source that gives a position. Switching position
        // on or off changes the record's kinds, and setSource() then rebuilds the body with or
        // without these two rows.
        if (_source.providesKind(NmeaDataKind::position)) {
            SettingsTextFieldRowOptions decimal;
            decimal.keyboardType = Qt::ImhFormattedNumbersOnly;
            for (const auto& [field, label] : {std::pair{_stern, texts->settingsInstrumentsCcrpStern()},
                                               std::pair{_starboard, texts->settingsInstrumentsCcrpStarboard()}})
                groups.append({buildSettingsTextFieldRow(
                    this, field, label, [this] { scheduleSave(); }, decimal)});
        }
        for (QWidget* row : buildSettingsGroupedRows(groups))
            column->addWidget(row);
        return box;
    };
    auto* advanced = new ExpandableSurface(_advancedOpen, header, body, AppScale::settingsCardPadding(this),
                                           [] { return buildSettingsDivider(); });
    advanced->setObjectName(QStringLiteral("AdvancedSection"));
    // Here the click itself flips the state. The flag lives in the card, so a rebuilt body opens
    // the section as it was before.
    connect(advanced, &ExpandableSurface::toggled, this, [this, advanced] {
        _advancedOpen = !_advancedOpen;
        advanced->setExpanded(_advancedOpen);
    });
    return advanced;
}

// Keeps a port already set and uses the default only for an unset one: port 2000 stays 2000 on a
// change to UDP, while port 0 becomes 10112. For serial an unset port stays 0.
void InstrumentsSourceCard::chooseTransport(NmeaTransport transport)
{
    const int port = _source.port >= 1 ? _source.port : defaultPort(transport);
    // The field is set together with the record, so a save already waiting, which reads the field,
    // writes the same port.
    if (port > 0)
        _port->setText(QString::number(port));
    QString host = _source.host;
    if (transport == NmeaTransport::tcp && host.isEmpty())
        host = QStringLiteral("127.0.0.1");
    upsert(_source.copyWith({.transport = transport, .host = host, .port = port}));
}

void InstrumentsSourceCard::chooseSerialPort(const QString& port)
{
    if (port.isEmpty())
        return;
    upsert(_source.copyWith({.serialPort = port}));
}

void InstrumentsSourceCard::setProvides(NmeaDataKind kind, bool provided)
{
    QList<NmeaDataKind> provides = _source.provides;
    // Removing the kind first keeps it from being listed twice when it is switched on while
    // already present.
    provides.removeAll(kind);
    if (provided)
        provides.append(kind);
    upsert(_source.copyWith({.provides = provides}));
}

// Takes a copy of the text at the moment of Enter. If the user then types on and another field
// triggers a save, the confirmed rate is written and not the unfinished text.
void InstrumentsSourceCard::commitBaud()
{
    _committedBaud = _baud->text();
    scheduleSave();
}

// Only asks for the removal. The card itself is deleted by its owner once the source is gone from
// the view model.
void InstrumentsSourceCard::remove()
{
    detach(_viewModel.removeSource(_source.id), QStringLiteral("instrument source removal"));
}

// Each edit cancels the waiting save and starts the delay anew, so a run of keystrokes leads to
// one write. An id of 0 means that no save is waiting.
void InstrumentsSourceCard::scheduleSave()
{
    if (_pendingSave != 0)
        _timers.cancel(_pendingSave);
    _pendingSave = _timers.start(kSaveDelay, this, [this] {
        // Cleared before writing, so that when the changed record comes back, setSource() does not
        // take the finished save for a waiting one.
        _pendingSave = 0;
        writeFields();
    });
}

// Collects all text fields into one change on top of the current record, which keeps transport,
// serial port and kinds as they are. Text that cannot be read as a number leaves the stored value:
// a port of "12a" or an empty offset changes nothing.
void InstrumentsSourceCard::writeFields()
{
    NmeaSourceConfig::Changes changes;
    changes.baudRate = _source.baudRate;
    // Without a confirmed rate the stored one is written back. A confirmed one counts only if it
    // is a whole number within the allowed range, both ends included.
    if (_committedBaud) {
        bool ok = false;
        const int baud = _committedBaud->trimmed().toInt(&ok);
        if (ok && baud >= kMinBaudRate && baud <= kMaxBaudRate)
            changes.baudRate = baud;
    }
    changes.name = _name->text().trimmed();
    changes.host = _host->text().trimmed();
    bool portOk = false;
    const int port = _port->text().trimmed().toInt(&portOk);
    changes.port = portOk ? port : _source.port;
    changes.antennaOffsetSternMeters =
        NumberText::parseDecimal(_stern->text().trimmed()).value_or(_source.antennaOffsetSternMeters);
    changes.antennaOffsetStarboardMeters =
        NumberText::parseDecimal(_starboard->text().trimmed()).value_or(_source.antennaOffsetStarboardMeters);
    upsert(_source.copyWith(changes));
}

void InstrumentsSourceCard::upsert(const NmeaSourceConfig& changed)
{
    detach(_viewModel.upsertSource(changed), QStringLiteral("instrument source change"));
}

void InstrumentsSourceCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Rebuilds only when the width crosses the limit, not on each resize step. Before the first
    // build there is no remembered arrangement, and nothing is done.
    if (_headerNarrow && *_headerNarrow != isNarrow())
        rebuildHeader();
}

bool InstrumentsSourceCard::event(QEvent* event)
{
    // Texts are found through the parents: a card made before it was placed builds once it is.
    if ((event->type() == QEvent::ParentChange || event->type() == QEvent::Show) && !_builtWithTexts
        && AppLocalizations::of(this)) {
        rebuildHeader();
        rebuildBody();
    }
    return QWidget::event(event);
}
