#pragma once

#include <QString>

#include <optional>

class AppLocalizations;
class SettingsViewModel;
struct ReticleState;

// The texts of the crosshair readout, from a readout and the user's units. Pure functions; each
// answers nothing where the readout shows "-".
class ReticleFormatters {
public:
    // "1,250 m", "45 ftm": nothing without a depth or at 1 m and less. Rounded to 5 (then to 10
    // above 500 and to 100 above 5000) in the depth unit, grouped as the language `localeName`
    // groups digits ("en", "de_DE"), in the Latin digits of every other number (NumberingSystem).
    static std::optional<QString> depth(const ReticleState& state, const SettingsViewModel& settings,
                                        const QString& localeName);

    // The short name of the layer read ("SST", "AGG", a species' readout code ...).
    static std::optional<QString> dataLabel(const AppLocalizations& localizations, const ReticleState& state);

    // The value in the user's unit with ">" or "<" where it lies beyond the layer's range
    // ("20.0°C", ">32.2°C", "+12 cm", "4/5").
    static std::optional<QString> dataValue(const ReticleState& state, const SettingsViewModel& settings);

    // Whether the readout holds a value worth showing: a value of exactly 0 means no data on
    // every layer but the sea surface height, which can be 0 or below.
    static bool dataValueIsRenderable(const ReticleState& state);
};
