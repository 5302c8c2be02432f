/*
 * Shows one of three contents in a single column: a report, a spinner or a notice that there is no
 * forecast. setState compares the new input with the stored one, and on a difference empties the
 * column and builds the matching content from scratch. Widgets are therefore never updated in
 * place, and pointers to them end with the next change of state. The spinner is the only one kept
 * in a member, which showsSpinner reads.
 */
#include "core/ui/marks/views/weather_list_view.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/icon_view.h"
#include "core/ui/widgets/style/info_text_style.h"
#include "core/ui/widgets/style/styled_text.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace {

constexpr AppIcon kCloudOff{0xe2c1};
constexpr QRgb kDarkBlue = 0xFF0D47A1;

// Rounds to the nearest whole pixel, halves away from zero: 10.5 gives 11, where a bare cast would
// cut it to 10.
int px(double v)
{
    return static_cast<int>(std::lround(v));
}

// A ring with a turning arc in the brand blue: the forecast is on its way.
class ProgressRing final : public QWidget {
public:
    explicit ProgressRing(QWidget* parent) : QWidget(parent), _turn(new QVariantAnimation(this))
    {
        const int side = px(AppScale::of(parent, 36));
        setFixedSize(side, side);
        _turn->setStartValue(0.0);
        _turn->setEndValue(1.0);
        _turn->setDuration(1100);
        // A loop count of -1 repeats until the animation is stopped or destroyed; as a child of
        // the ring it ends with the ring.
        _turn->setLoopCount(-1);
        connect(_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            _value = v.toDouble();
            update();
        });
        _turn->start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double stroke = AppScale::of(this, 4);
        // The pen is centred on the outline, so half its width lies outside the ellipse. With a
        // side of 36 and a stroke of 4 the ring is 28 wide and its outer edge stays 2 inside the
        // widget, so nothing is clipped.
        const QRectF ring = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
        painter.setPen(QPen(AppPalette::withAlpha(AppPalette::kBrandBlue, 40), stroke));
        painter.drawEllipse(ring);
        painter.setPen(QPen(QColor::fromRgba(AppPalette::kBrandBlue), stroke, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The
        // start is twelve o'clock (90) minus the turn, so the arc moves clockwise: at _value 0.25
        // it is -1440 + 1440 = 0, three o'clock. The length stays 100 degrees.
        painter.drawArc(ring, px(-_value * 360 * 16) + 90 * 16, 100 * 16);
    }

private:
    QVariantAnimation* _turn;
    double _value = 0;
};

class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), AppPalette::withAlpha(AppPalette::kToolkitGrey, 60));
    }
};

// Gives the label its own text as accessible name, so both stay equal; callers set an object name
// only where the widget must be found.
StyledText* text(const QString& value, const TextStyle& style, QWidget* parent)
{
    auto* view = new StyledText(value, style, parent);
    view->setAccessibleName(value);
    return view;
}

} // namespace

WeatherListView::WeatherListView(QWidget* parent) : QWidget(parent), _column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("WeatherList"));
    // Scales by the parent when there is one, as the view itself is still under construction here.
    const QWidget* c = parent ? parent : this;
    _column->setContentsMargins(px(AppScale::of(c, 24)), px(AppScale::of(c, 20)), px(AppScale::of(c, 24)), 0);
    _column->setSpacing(0);
}

void WeatherListView::setState(bool loading, const std::optional<WeatherReport>& report)
{
    // _built lets the first call through: "not loading, no report" equals the initial member
    // values and would otherwise leave the column empty.
    if (_built && loading == _loading && report == _report)
        return;
    _built = true;
    _loading = loading;
    _report = report;
    clear();
    // A report wins over loading, so a reload that still passes the old report keeps it on screen
    // instead of the spinner.
    if (_report)
        buildReport(*_report);
    else if (_loading)
        buildLoading();
    else
        buildUnavailable();
    updateGeometry();
}

void WeatherListView::clear()
{
    // Reset before the widgets go, so showsSpinner never reports a deleted ring.
    _spinner = nullptr;
    // takeAt hands over the item but not its widget, so both are deleted here. Spacers have no
    // widget, and deleting null does nothing. The loop ends when the column is empty and takeAt
    // returns null.
    while (QLayoutItem* item = _column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

void WeatherListView::buildLoading()
{
    _column->addSpacing(px(AppScale::of(this, 24)));
    _spinner = new ProgressRing(this);
    _spinner->setObjectName(QStringLiteral("WeatherLoading"));
    _column->addWidget(_spinner, 0, Qt::AlignHCenter);
}

void WeatherListView::buildUnavailable()
{
    const AppLocalizations* texts = AppLocalizations::of(this);
    _column->addSpacing(px(AppScale::of(this, 12)));
    _column->addWidget(new IconView(kCloudOff, AppScale::of(this, 40), QColor::fromRgba(AppPalette::kGrey), this), 0,
                       Qt::AlignHCenter);
    _column->addSpacing(px(AppScale::of(this, 10)));
    TextStyle title = AppScale::cardTitle(this);
    // Without localizations the heading falls back to English, while the message below stays
    // empty.
    auto* heading = text(texts ? texts->weatherUnavailableTitle() : QStringLiteral("Marine Forecast Unavailable"),
                         title, this);
    heading->setObjectName(QStringLiteral("WeatherUnavailableTitle"));
    heading->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    _column->addWidget(heading);
    _column->addSpacing(px(AppScale::of(this, 6)));
    auto* message = text(texts ? texts->weatherUnavailableMessage() : QString(), AppScale::caption(this), this);
    message->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    _column->addWidget(message);
}

void WeatherListView::buildReport(const WeatherReport& report)
{
    TextStyle heading = AppScale::sectionLabel(this);
    auto* source = text(report.source.toUpper(), heading, this);
    source->setObjectName(QStringLiteral("WeatherSource"));
    _column->addWidget(source);
    _column->addSpacing(px(AppScale::of(this, 4)));
    auto* area = text(report.areaDescription, AppScale::cardTitle(this), this);
    area->setObjectName(QStringLiteral("WeatherArea"));
    _column->addWidget(area);
    _column->addSpacing(px(AppScale::of(this, 16)));
    TextStyle name = AppScale::captionStrong(this);
    name.color = QColor::fromRgba(kDarkBlue);
    name.weight = 800;
    name.letterSpacing = 0.8;
    const TextStyle body = InfoTextStyle::mono(QColor::fromRgba(AppPalette::kInk), AppScale::of(this, 13), 400, 1.45);
    for (int i = 0; i < report.periodNames.size(); ++i) {
        auto* title = new QWidget(this);
        auto* row = new QHBoxLayout(title);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(px(AppScale::of(this, 8)));
        auto* bar = new QWidget(title);
        bar->setFixedSize(px(AppScale::of(this, 4)), px(AppScale::of(this, 14)));
        // A plain QWidget paints no background of its own; auto fill makes it use the palette's
        // Window colour, set just below.
        bar->setAutoFillBackground(true);
        QPalette palette = bar->palette();
        palette.setColor(QPalette::Window, QColor::fromRgba(kDarkBlue));
        bar->setPalette(palette);
        row->addWidget(bar);
        row->addWidget(text(report.periodNames[i].toUpper(), name, title), 1);
        _column->addWidget(title);
        _column->addSpacing(px(AppScale::of(this, 6)));
        // value(i) yields an empty string when there are fewer texts than names, so the period
        // keeps its title; indexing would run past the end.
        auto* period = text(report.periodTexts.value(i), body, this);
        period->setObjectName(QStringLiteral("WeatherPeriodText"));
        _column->addWidget(period);
        // Only between periods: three periods get dividers after the first and the second, one
        // period gets none.
        if (i + 1 < report.periodNames.size()) {
            _column->addSpacing(px(AppScale::of(this, 12)));
            _column->addWidget(new Divider(this));
            _column->addSpacing(px(AppScale::of(this, 12)));
        }
    }
}
