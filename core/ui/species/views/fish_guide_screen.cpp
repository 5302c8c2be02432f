/*
 * Builds the fish guide as one of two bodies, stacked cards or a list beside a detail pane, and
 * swaps that body as a whole. The constructor, a language change and a resize across the wide
 * limit all lead to rebuild(), which reads the entries afresh, deletes the old body and puts the
 * new one beneath the header and the menu button. Smaller changes go past it: the stats rewrite
 * their own texts, and the detail body adds or removes its preview. Both layouts take their
 * details from detailBody(), which lends them the screen's view model. The chosen index belongs to
 * the screen and so outlasts a rebuild.
 */
#include "core/ui/species/views/fish_guide_screen.h"

#include "core/l10n/app_localizations.h"
#include "core/l10n/localization_scope.h"
#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/ui/species/view_models/species_telemetry.h"
#include "core/ui/widgets/layout/expandable_info_card.h"
#include "core/ui/widgets/layout/glass_header.h"
#include "core/ui/widgets/layout/menu_button.h"
#include "core/ui/widgets/layout/wide_split_detail.h"
#include "core/ui/widgets/layout/wide_split_view.h"
#include "core/ui/widgets/style/app_icons.h"
#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/icon_view.h"
#include "core/ui/widgets/style/styled_text.h"
#include "core/utils/service_scope.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Rounds to the nearest whole pixel, halves away from zero: 12.5 becomes 13, where a plain cast
// would give 12.
int px(double v)
{
    return static_cast<int>(std::lround(v));
}

constexpr AppIcon kInfoOutline{0xe88f};
constexpr QRgb kNavy = AppPalette::kBrandBlue;

// A box painted with a fill, a border and rounded corners.
class Box : public QWidget {
public:
    Box(QColor fill, QColor border, double radius, QWidget* parent = nullptr)
        : QWidget(parent), _fill(fill), _border(border), _radius(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(_border, 1));
        painter.setBrush(_fill);
        // A one-pixel pen is centred on its path, so the half-pixel inset puts the border on whole
        // pixels and keeps its outer half from being cut off at the widget's edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), _radius, _radius);
    }

private:
    QColor _fill;
    QColor _border;
    double _radius;
};

class Divider final : public QWidget {
public:
    Divider(int height, QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(height); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The line is one pixel thick whatever the widget's height, and the rest is spacing: at a
        // height of 16 it lies at y = 8, at a height of 1 it fills the widget.
        painter.fillRect(QRect(0, height() / 2, width(), 1), QColor::fromRgba(AppPalette::kToolkitGrey200));
    }
};

// The species' four bands; the temperatures follow the units as they change.
class StatsGrid final : public Box {
public:
    StatsGrid(QString fishId, const FishGuideViewModel& model, QWidget* parent)
        : Box(QColor::fromRgba(AppPalette::kPaper), QColor::fromRgba(AppPalette::kToolkitGrey200),
              AppScale::of(parent, 8), parent)
        , _fishId(std::move(fishId))
        , _model(model)
    {
        setObjectName(QStringLiteral("StatsGrid"));
        const QWidget* c = parent;
        auto* column = new QVBoxLayout(this);
        const int p = px(AppScale::of(c, 12));
        column->setContentsMargins(p, p, p, p);
        column->setSpacing(0);
        for (int row = 0; row < 4; ++row) {
            if (row > 0)
                column->addWidget(new Divider(px(AppScale::of(c, 16))));
            auto* line = new QHBoxLayout;
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(px(AppScale::of(c, 8)));
            auto* label = new StyledText(QString(), AppScale::metaLabel(c));
            label->setWrap(false);
            auto* value = new StyledText(QString(), AppScale::metaValue(c));
            value->setObjectName(QStringLiteral("StatValue"));
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            value->setWrap(false);
            // The label keeps its natural width and the value stretches over the rest of the row,
            // which is what brings the right-aligned values to a common edge.
            line->addWidget(label, 0);
            line->addWidget(value, 1);
            column->addLayout(line);
            _labels << label;
            _values << value;
        }
        // The rows were made empty above; the call after this fills them the first time, and the
        // signal fills them again later, so the widgets stay and only their texts change.
        connect(&model, &FishGuideViewModel::changed, this, &StatsGrid::update_);
        update_();
    }

    QStringList values() const
    {
        QStringList texts;
        for (StyledText* value : _values)
            texts << value->text();
        return texts;
    }

private:
    void update_()
    {
        const AppLocalizations* texts = AppLocalizations::of(this);
        // Without texts there is nothing to format with, and the rows stay as they are.
        if (!texts)
            return;
        // The entries are asked for again at each update instead of being kept, because their
        // stats are finished strings, already written in the units of the moment.
        for (const FishGuideEntry& entry : _model.entries(*texts)) {
            if (entry.fishId != _fishId)
                continue;
            // Bounded by both the four rows made in the constructor and the stats the entry has;
            // with three stats the fourth row is left untouched.
            for (int row = 0; row < 4 && row < entry.stats.size(); ++row) {
                _labels[row]->setText(entry.stats[row].first.toUpper());
                _values[row]->setText(entry.stats[row].second);
            }
        }
    }

    QString _fishId;
    // Borrowed, not owned: the view model has to outlive this grid, which is why the screen
    // deletes its body first.
    const FishGuideViewModel& _model;
    QList<StyledText*> _labels;
    QList<StyledText*> _values;
};

// The stats grid, the description and, with experimental features on, the live preview; the
// preview comes and goes with the switch.
class FishDetailBody final : public QWidget {
public:
    FishDetailBody(const FishGuideEntry& entry, const FishGuideViewModel& model, AnnotationViewModel* annotations,
                   DeploymentConfig config, FishGuideScreen::ShowOnMap onShowOnMap, QWidget* parent)
        : QWidget(parent)
        , _entry(entry)
        , _annotations(annotations)
        , _config(std::move(config))
        , _onShowOnMap(std::move(onShowOnMap))
    {
        setObjectName(QStringLiteral("FishDetailBody"));
        _column = new QVBoxLayout(this);
        _column->setContentsMargins(0, 0, 0, 0);
        _column->setSpacing(0);
        _column->addWidget(new StatsGrid(entry.fishId, model, this));
        _column->addSpacing(px(AppScale::of(parent, 16)));
        auto* description = new StyledText(entry.description, AppScale::body(parent));
        description->setObjectName(QStringLiteral("FishDescription"));
        _column->addWidget(description);
        // The annotations may be absent; then nothing is connected and sync() treats the
        // experimental features as off.
        if (_annotations)
            connect(_annotations, &AnnotationViewModel::changed, this, &FishDetailBody::sync);
        sync();
    }

private:
    // Brings the preview in line with the switch. It can be called any number of times, as it
    // compares the wanted state with whether a preview exists.
    void sync()
    {
        const bool on = _annotations && _annotations->experimentalFeaturesEnabled();
        // The signal also arrives for changes that leave the switch alone; without this return
        // each of them would add another gap and preview while the switch is on.
        if (on == bool(_preview))
            return;
        if (!on) {
            // Deleting a widget also takes it out of the layout. The preview's QPointer clears
            // itself, while the plain gap pointer has to be reset by hand.
            delete _preview;
            delete _gap;
            _gap = nullptr;
            return;
        }
        _gap = new QWidget;
        _gap->setFixedHeight(px(AppScale::of(this, 16)));
        _column->addWidget(_gap);
        // Made with this body as its parent at once, since the preview looks for the map view
        // model above its parent while it is constructed.
        _preview = new SpeciesProductivityPreview(_entry, _onShowOnMap, _config, this);
        _column->addWidget(_preview);
    }

    FishGuideEntry _entry;
    QPointer<AnnotationViewModel> _annotations;
    DeploymentConfig _config;
    FishGuideScreen::ShowOnMap _onShowOnMap;
    QVBoxLayout* _column;
    QWidget* _gap = nullptr;
    QPointer<SpeciesProductivityPreview> _preview;
};

} // namespace

FishGuideScreen::FishGuideScreen(DeploymentConfig config, ShowOnMap onShowOnMap, QWidget* parent)
    : QWidget(parent), _config(std::move(config)), _onShowOnMap(std::move(onShowOnMap))
{
    setObjectName(QStringLiteral("FishGuideScreen"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(kBackground));
    setPalette(palette);
    // Needed, not optional: the view model below is built on a reference to these settings, so a
    // settings view model must be in scope above the parent.
    SettingsViewModel* settings = ServiceScope::find<SettingsViewModel>(parent);
    Q_ASSERT_X(settings, "FishGuideScreen", "no settings above the screen");
    _model = std::make_unique<FishGuideViewModel>(*settings);
    _annotations = ServiceScope::find<AnnotationViewModel>(parent);
    // The header and the menu button must exist before the first rebuild(), which raises both
    // above the body.
    _glass = new GlassHeader(AppScale::pageHeaderGlassHeight(parent), this);
    _menu = new MenuButton(this);
    if (const LocalizationScope* localization = LocalizationScope::nearest(parent ? parent : this))
        connect(localization, &LocalizationScope::catalogueChanged, this, &FishGuideScreen::rebuild);
    rebuild();
}

FishGuideScreen::~FishGuideScreen()
{
    // The views go before the view model they read.
    delete _body;
}

void FishGuideScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Compares with the layout chosen at the last rebuild, so dragging the window within one
    // layout only resizes the body and keeps its scroll position and open details.
    if (AppScale::useWideSplit(this) != _wide)
        rebuild();
    else if (_body)
        _body->setGeometry(rect());
}

void FishGuideScreen::rebuild()
{
    const AppLocalizations* texts = AppLocalizations::of(this);
    // Names and descriptions are in the language of the texts, so they are fetched again here;
    // without texts the list is empty and both layouts still build.
    _entries = texts ? _model->entries(*texts) : QList<FishGuideEntry>{};
    _wide = AppScale::useWideSplit(this);
    // The old body goes before the new one is made, so two sets of previews never stand side by
    // side.
    delete _body;
    _body = _wide ? buildWide() : buildStacked();
    _body->setGeometry(rect());
    // A child added to a parent that is already visible stays hidden until it is shown, which is
    // the case at every rebuild after the first showing.
    _body->show();
    // A new child starts on top of its siblings and would cover the header and the menu button.
    _body->lower();
    _glass->raise();
    _menu->raise();
}

// Makes the introductory part of the stacked layout. Missing texts become empty strings, so the
// structure is the same with or without them.
QWidget* FishGuideScreen::overview(QWidget* parent) const
{
    const AppLocalizations* texts = AppLocalizations::of(this);
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("FishGuideOverview"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, px(AppScale::of(this, 24)));
    column->setSpacing(0);
    // The guide's heading is spaced wider than the other section labels.
    TextStyle headingStyle = AppScale::sectionLabel(this);
    headingStyle.letterSpacing = 2;
    auto* title = new StyledText(texts ? texts->fishGuideTitle().toUpper() : QString(), headingStyle);
    title->setObjectName(QStringLiteral("SectionLabel"));
    column->addWidget(title);
    column->addSpacing(px(AppScale::of(this, 16)));
    column->addWidget(new StyledText(texts ? texts->fishGuideIntro() : QString(), AppScale::body(this)));
    column->addSpacing(px(AppScale::of(this, 12)));
    QColor tint = QColor::fromRgba(kNavy);
    // Alpha runs from 0 to 255: 13 gives a fill of about 5 percent and 40 a border of about 16
    // percent of the same blue.
    tint.setAlpha(13);
    QColor border = QColor::fromRgba(kNavy);
    border.setAlpha(40);
    // Made without a parent, like the texts here; adding it to the section's layout below hands it
    // to the section.
    auto* tip = new Box(tint, border, 12);
    auto* tipRow = new QHBoxLayout(tip);
    const int p = px(AppScale::of(this, 16));
    tipRow->setContentsMargins(p, p, p, p);
    tipRow->setSpacing(px(AppScale::of(this, 12)));
    tipRow->addWidget(new IconView(kInfoOutline, AppScale::of(this, 20), QColor::fromRgba(kNavy)), 0, Qt::AlignTop);
    tipRow->addWidget(new StyledText(texts ? texts->fishGuideTip() : QString(), AppScale::tip(this)), 1);
    column->addWidget(tip);
    column->addSpacing(px(AppScale::of(this, 20)));
    column->addWidget(new Divider(1));
    return section;
}

QWidget* FishGuideScreen::detailBody(const FishGuideEntry& entry, QWidget* parent) const
{
    // The body receives the view model by reference and copies of the entry, the configuration and
    // the callback, so a later change of _entries doesn't reach into it.
    return new FishDetailBody(entry, *_model, _annotations, _config, _onShowOnMap, parent);
}

QWidget* FishGuideScreen::buildStacked()
{
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("FishGuideStacked"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content take the viewport's width, so that long texts wrap; sideways scrolling is
    // switched off below.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // Made under the screen, so that what it holds finds the scope and the texts as it is made.
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    // The top margin keeps the first heading clear of the header, which lies over the scroll area;
    // further down the content scrolls beneath it.
    column->setContentsMargins(px(AppScale::of(this, 20)), px(AppScale::pageHeaderHeight(this)),
                               px(AppScale::of(this, 20)), px(AppScale::of(this, 40)));
    column->setSpacing(0);
    column->addWidget(overview(content));
    for (const FishGuideEntry& entry : _entries) {
        // The wrapper is placed under the content before the details are made, so the chain of
        // parents up to the screen is complete when they look for their services.
        auto* body = new QWidget(content);
        auto* bodyColumn = new QVBoxLayout(body);
        bodyColumn->setContentsMargins(0, px(AppScale::of(this, 12)), 0, 0);
        bodyColumn->setSpacing(0);
        bodyColumn->addWidget(detailBody(entry, body));
        auto* card = new ExpandableInfoCard(
            new StyledText(entry.name, AppScale::cardTitle(this)),
            new StyledText(entry.scientificName, AppScale::cardSubtitle(this)), {body},
            [id = entry.fishId] { SpeciesTelemetry::trackFishCardOpened(id); }, content);
        card->setObjectName(QStringLiteral("FishCard"));
        card->setProperty("fishId", entry.fishId);
        column->addWidget(card);
    }
    // Takes up spare height, so that a few closed cards stay together at the top of a tall window.
    column->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

// Needs a valid index; its callers check or clamp it. They also cast the result to
// WideSplitDetail, so this has to go on returning that type.
QWidget* FishGuideScreen::detailPane(int index)
{
    const FishGuideEntry& entry = _entries[index];
    return new WideSplitDetail(entry.name, entry.scientificName, detailBody(entry, this));
}

QWidget* FishGuideScreen::buildWide()
{
    QList<WideSplitItem> items;
    for (const FishGuideEntry& entry : _entries)
        items.append({entry.name, entry.scientificName, AppIcon{}});
    // The remembered index may not fit a list that has been read again: with 5 entries an index of
    // 12 becomes 4. The empty list is handled apart, as the upper bound would be -1 and std::clamp
    // needs its bounds in order.
    const int selected = _entries.isEmpty() ? 0 : std::clamp(_selectedIndex, 0, int(_entries.size()) - 1);
    // With no entries the pane gets neither titles nor content, but the split view still has a
    // detail widget to hold.
    auto* detail = _entries.isEmpty() ? new WideSplitDetail(std::nullopt, std::nullopt, new QWidget)
                                      : static_cast<WideSplitDetail*>(detailPane(selected));
    auto* view = new WideSplitView(
        AppScale::pageHeaderGlassHeight(this), items, selected, [this](int index) { choose(index); }, detail, this);
    view->setObjectName(QStringLiteral("FishGuideWide"));
    return view;
}

void FishGuideScreen::choose(int index)
{
    if (index < 0 || index >= _entries.size())
        return;
    // Stored in the stacked layout too, where the cast below finds no split view, so the next wide
    // body opens on this species.
    _selectedIndex = index;
    if (auto* view = qobject_cast<WideSplitView*>(_body.data())) {
        view->setSelectedIndex(index);
        view->setDetail(static_cast<WideSplitDetail*>(detailPane(index)));
    }
    // Runs for every valid choice, including the species already shown, which is then built again
    // and counted again.
    SpeciesTelemetry::trackFishCardOpened(_entries[index].fishId);
}
