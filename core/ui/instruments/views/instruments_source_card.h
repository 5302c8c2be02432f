#pragma once

#include "core/ui/instruments/view_models/instruments_view_model.h"
#include "core/utils/timer_source.h"

#include <QList>
#include <QWidget>

#include <chrono>
#include <optional>

class AppLocalizations;
class ExpandableSurface;
class InstrumentsViewModel;
class QBoxLayout;
class StatusBadgeView;
class StyledText;
class TextFieldController;

// One instrument source in the settings: a card whose header shows the source's label, its
// transport and endpoint and its status badges (on a line of their own when the header is
// narrower than of(400)), and whose body, open while the source is the view model's expanded
// one, edits it: transport; host and port (TCP), port (UDP) or serial port and baud rate
// (serial); removal; and under "Advanced" the name, what it provides and the antenna offsets.
//
// Drop-downs, switches and removal change the source at once. The name, host, port and
// offset fields save 500 ms after the last edit (and when editing ends); the baud rate only
// when Enter is pressed in its field, so a rate typed without Enter is never stored, not even
// by a later save of another field. A port or offset that does not parse, or a rate outside
// 1200 to 921600, keeps the stored value while the field keeps showing what was typed.
//
// A new record of the same source (setSource) touches the fields only when no save is pending,
// and then only a host or port field still showing the old value, so text being typed
// survives the view model's notifications. Deleting the card drops a pending save.
class InstrumentsSourceCard final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSaveDelay{500};
    static constexpr int kMinBaudRate = 1200;
    static constexpr int kMaxBaudRate = 921600;

    // Does not take ownership of `viewModel` or `timers`; both must outlive the card.
    InstrumentsSourceCard(InstrumentsViewModel& viewModel, NmeaSourceConfig source, TimerSource& timers,
                          QWidget* parent = nullptr);
    ~InstrumentsSourceCard() override;

    // The port field's first text: the port when above 0, else "10110" (TCP), "10112" (UDP) or
    // empty (serial).
    static QString portTextFor(const NmeaSourceConfig& source);
    // "TCP", "UDP", "SERIAL" in the catalogue's words.
    static QString transportLabel(NmeaTransport transport, const AppLocalizations& texts);
    // "0" for zero, else the shortest text that reads back as the number, with a decimal ("2.0").
    static QString formatOffset(double meters);

    const NmeaSourceConfig& source() const { return _source; }
    // The newest record of this card's source, or of another source (which resets the card).
    void setSource(const NmeaSourceConfig& source);
    // Re-reads the link status and live signals from the view model.
    void refreshStatus();
    void setExpanded(bool expanded);
    bool isExpanded() const;
    bool isAdvancedOpen() const { return _advancedOpen; }
    void setAdvancedOpen(bool open);
    bool hasPendingSave() const { return _pendingSave != 0; }

    TextFieldController* nameText() const { return _name; }
    TextFieldController* hostText() const { return _host; }
    TextFieldController* portText() const { return _port; }
    TextFieldController* sternText() const { return _stern; }
    TextFieldController* starboardText() const { return _starboard; }
    TextFieldController* baudText() const { return _baud; }
    QList<StatusBadgeView*> badges() const;
    ExpandableSurface* surface() const { return _surface; }
    // The body's rows as built now (nullptr before the card was first opened).
    QWidget* body() const { return _body; }

    // The actions of the body's controls.
    void chooseTransport(NmeaTransport transport);
    void chooseSerialPort(const QString& port);
    void setProvides(NmeaDataKind kind, bool provided);
    void commitBaud();
    void remove();
    // Starts (again) the 500 ms wait before the fields are saved.
    void scheduleSave();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void resetFields();
    void writeFields();
    void rebuildHeader();
    void rebuildBody();
    void fillBody();
    QWidget* buildAdvanced();
    bool isNarrow() const;
    void upsert(const NmeaSourceConfig& changed);

    InstrumentsViewModel& _viewModel;
    NmeaSourceConfig _source;
    TimerSource& _timers;
    TextFieldController* _name;
    TextFieldController* _host;
    TextFieldController* _port;
    TextFieldController* _stern;
    TextFieldController* _starboard;
    TextFieldController* _baud;
    // The baud text as last committed with Enter; none until then.
    std::optional<QString> _committedBaud;
    TimerSource::TimerId _pendingSave = 0;
    bool _advancedOpen = false;
    ExpandableSurface* _surface;
    QWidget* _header = nullptr;
    QWidget* _body = nullptr;
    std::optional<bool> _headerNarrow;
    bool _builtWithTexts = false;
    QList<QWidget*> _badgeViews;
    NmeaLinkStatus _status = NmeaLinkStatus::disconnected;
    SourceLiveSignals _live;
};
