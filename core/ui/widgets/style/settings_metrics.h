#pragma once

#include <QMarginsF>

class QWidget;

// The sizes the settings rows and controls share.
double settingsRowHeight(const QWidget* context);                // of(48)
double settingsControlHeight(const QWidget* context);            // of(36)
double settingsControlIconSize(const QWidget* context);          // of(20)
QMarginsF settingsControlPadding(const QWidget* context);        // of(12) across, 0 down
QMarginsF settingsExpandableBodyPadding(const QWidget* context); // of(16), of(10), of(8), of(10)
// The text field of a text-field row for the row's inner width: 0.6 × width, clamped to
// 0 … maxWidth.
double settingsTextFieldWidth(double innerWidth, double maxWidth);
