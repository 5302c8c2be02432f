#pragma once

#include "core/ui/instruments/view_models/instruments_view_model.h"
#include "core/utils/timer_source.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

class AppLocalizations;
class DeferredRebuild;
class InstrumentsFailoverSection;
class InstrumentsSourceCard;
class InstrumentsViewModel;
class SettingsButton;
class SettingsExpandable;
class SettingsMenuButton;
class StyledText;

// The instruments part of the settings: with its header when asked ("Ship Instruments"), a card
// with the sources' actions row (a scan status while scanning, "Auto Add" or "Cancel Scan", and
// the "Add" menu of TCP, UDP and serial sources) and, with more than one source, the "Location
// Source Priority" editor (collapsed at first, then as the user left it across the card's
// rebuilds); then one source card per source, in the view model's order.
//
// Adding opens the new source's card. A scan adds what it finds and reports it in a snack bar
// ("Added ...", nothing found, or failed; nothing after a cancelled scan). Cards keep their
// state (fields being typed, "Advanced" open) across the view model's notifications: a card is
// made once per source and handed each newer record of it.
class InstrumentsSettingsSection final : public QWidget {
    Q_OBJECT
public:
    // Does not take ownership of `viewModel` or `timers` (the cards' save delays); both must
    // outlive the section.
    InstrumentsSettingsSection(InstrumentsViewModel& viewModel, bool showHeader, QWidget* parent = nullptr,
                               TimerSource& timers = QtTimerSource::instance());

    bool showHeader() const { return _showHeader; }
    // The cards in the order shown.
    QList<InstrumentsSourceCard*> cards() const;
    InstrumentsSourceCard* card(const QString& sourceId) const { return _cards.value(sourceId); }
    SettingsButton* scanButton() const { return _scanButton; }
    SettingsMenuButton* addMenu() const { return _addMenu; }
    // The scan status after the label, or nullptr while not scanning.
    StyledText* scanStatus() const { return _scanStatus; }
    // The "Location Source Priority" expandable, or nullptr with fewer than two sources.
    SettingsExpandable* failover() const { return _failover; }

    // What choosing an option of the add menu does; completes once the card is open.
    QCoro::Task<> addSource(NmeaTransport transport);
    // What the scan button does.
    void tapScan();

protected:
    bool event(QEvent* event) override;

private:
    void sync();
    void rebuildTop();
    QString scanStatusText(const AppLocalizations& texts) const;
    void syncCards();
    QCoro::Task<> runScan();

    InstrumentsViewModel& _viewModel;
    bool _showHeader;
    TimerSource& _timers;
    DeferredRebuild* _sync;
    QWidget* _top;
    QWidget* _cardList;
    QHash<QString, InstrumentsSourceCard*> _cards;
    SettingsButton* _scanButton = nullptr;
    SettingsMenuButton* _addMenu = nullptr;
    StyledText* _scanStatus = nullptr;
    SettingsExpandable* _failover = nullptr;
    // Whether the user left the "Location Source Priority" editor open.
    bool _failoverExpanded = false;
    QString _topShape;
    bool _cancelRequested = false;
};
