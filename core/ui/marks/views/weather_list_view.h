#pragma once

#include "core/ui/marks/view_models/point_sheet_state.h"

#include <QWidget>

#include <optional>

class QVBoxLayout;

// The body of the point sheet: the marine forecast. Loading without a report: a spinning
// progress ring, centred. No report and not loading: a cloud-off icon with the
// forecast-unavailable title and message. A report: its source in upper case as a small spaced
// heading over the area, then each period: a small dark-blue bar and the name in upper case,
// the text in the monospaced style, a thin divider between periods.
class WeatherListView final : public QWidget {
    Q_OBJECT
public:
    explicit WeatherListView(QWidget* parent = nullptr);

    void setState(bool loading, const std::optional<WeatherReport>& report);
    bool showsSpinner() const { return _spinner != nullptr; }

private:
    void clear();
    void buildLoading();
    void buildUnavailable();
    void buildReport(const WeatherReport& report);

    QVBoxLayout* _column;
    QWidget* _spinner = nullptr;
    bool _loading = false;
    std::optional<WeatherReport> _report;
    bool _built = false;
};
