#pragma once

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class MapViewModel;
class OwnLocationFeed;

// The map button that flies to the own position: at the page's zoom (or the last reported one)
// when deeper than 11, else at 11, over 2500 ms; the marker moves first. Without a last position
// and with no instrument providing one, the location permission is asked for; refused, or allowed
// with no position to be had (no position source), the caller's dialog is shown (answering
// whether to open the system settings), so the button never does nothing without a word.
class ZoomToUserAction {
public:
    static constexpr double kMinZoom = 11;
    static constexpr int kFlyMs = 2500;

    struct Hooks {
        // The permission dialog; true when the user chose to open the settings.
        std::function<QCoro::Task<bool>()> confirmOpenSettings;
        std::function<void()> openLocationSettings;
        // False once the button is gone: no dialog then.
        std::function<bool()> stillShown = [] { return true; };
    };

    // What the button did, for the caller and tests.
    enum class Effect { noMap, flew, permissionDenied, waitingForInstrument, noPosition };

    static QCoro::Task<Effect> run(MapViewModel& map, OwnLocationFeed& location, Hooks hooks);
    static double targetZoom(std::optional<double> zoom);
};
