#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AisVesselFeed;
class Clock;
class DismissibleBottomSheet;
class SettingsViewModel;
class SheetHeader;
class StyledText;
struct VesselData;

// The selected vessel in a draggable bottom sheet over the map: its name (or "MMSI n") as the
// title above its position, then its details card (VesselDetails). It follows the AIS view
// model: without a selected vessel in the table there is no sheet; while the same vessel stays
// selected the open sheet is refreshed in place at each notification; another vessel gets a
// sheet of its own. Closing the sheet clears the selection.
//
// The view itself covers its stack (the map screen) without taking pointer input; the sheet
// placed in it does.
class VesselDetailsSheet final : public QWidget {
    Q_OBJECT
public:
    // None of it is owned; all must outlive the view. `onClosedByUser` runs after a close that
    // counts as the user's (the application asks for a review there).
    VesselDetailsSheet(AisVesselFeed& ais, SettingsViewModel& settings, const Clock& clock,
                       std::function<void()> onClosedByUser, QWidget* stack);
    ~VesselDetailsSheet() override;

    DismissibleBottomSheet* sheet() const;
    // The MMSI the open sheet shows.
    std::optional<int> shownMmsi() const { return _shownMmsi; }
    // The title text the sheet shows (empty without a sheet).
    QString titleText() const;
    // Each row's label and value as shown, "label: value", in order (groups' titles as "# title").
    QStringList shownRows() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();
    void openFor(const VesselData& vessel);
    void fill(const VesselData& vessel);
    void closeSheet();
    void updateMask();

    AisVesselFeed& _ais;
    SettingsViewModel& _settings;
    const Clock& _clock;
    std::function<void()> _onClosedByUser;
    QPointer<DismissibleBottomSheet> _sheet;
    QPointer<SheetHeader> _header;
    QPointer<StyledText> _title;
    QPointer<QWidget> _body;
    std::optional<int> _shownMmsi;
};
