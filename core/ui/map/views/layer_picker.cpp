#include "core/ui/map/views/layer_picker.h"

#include "core/l10n/app_localizations.h"
#include "core/l10n/localization_scope.h"
#include "core/ui/map/view_models/map_view_model.h"
#include "core/ui/widgets/controls/map_button_halo.h"
#include "core/ui/widgets/pickers/animated_offset.h"
#include "core/ui/widgets/pickers/picker_close_button.h"
#include "core/ui/widgets/pickers/picker_option_button.h"
#include "core/ui/widgets/pickers/picker_rail.h"
#include "core/ui/widgets/pickers/picker_sub_option_button.h"
#include "core/ui/widgets/pickers/picker_trigger_button.h"
#include "core/ui/widgets/pickers/picker_trigger_row.h"
#include "core/ui/widgets/style/app_icons.h"
#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/curves.h"
#include "core/ui/widgets/style/painted_face.h"
#include "core/ui/widgets/style/rounded_path.h"
#include "core/ui/widgets/style/text_style.h"
#include "core/utils/log_categories.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>

#include <cmath>

namespace {

constexpr AppIcon kLayersOutlined{0xe53b, AppIcon::Style::outlined};
constexpr AppIcon kNorthEast{0xf1e1};
constexpr AppIcon kBrightness6{0xe3ab};
constexpr AppIcon kBolt{0xea0b};
constexpr AppIcon kDoneAll{0xe877};
constexpr double kHalo = 2;

AppIcon iconOf(LayerPickerCatalogue::FaceIcon icon)
{
    switch (icon) {
    case LayerPickerCatalogue::FaceIcon::layers:
        return AppIcons::kLayers;
    case LayerPickerCatalogue::FaceIcon::northEast:
        return kNorthEast;
    case LayerPickerCatalogue::FaceIcon::brightness6:
        return kBrightness6;
    case LayerPickerCatalogue::FaceIcon::none:
        break;
    }
    return {};
}

int px(double v)
{
    return int(std::lround(v));
}

// A view placed by the top-left corner of its visible face: halo views are larger than their
// face by the halo on every side.
void placeFace(QWidget* view, double x, double y, bool haloed = true)
{
    const double grow = haloed ? kHalo : 0;
    view->move(px(x - grow), px(y - grow));
}

// The footer of a list: the bathymetry-only button or the back header, a dark box 290 × 40
// units with an icon at 70 % white and a bold label cut with an ellipsis.
QWidget* footerButton(QWidget* parent, const QWidget* context, AppIcon icon, const QString& label, double leadingSpace,
                      std::function<void()> onTap)
{
    const QSize size(px(AppScale::of(context, LayerPicker::kRowWidth)), px(AppScale::of(context, 40)));
    auto* face = new PaintedFace(size, [context, icon, label, leadingSpace](QPainter& painter, const QRectF& box) {
        const QWidget* parent = context;
        const double r = AppScale::of(parent, 5);
        painter.fillPath(CornerRadii::all(r).path(box), QColor::fromRgba(AppPalette::kControlIdle));
        const double iconSize = AppScale::of(parent, 22);
        const QColor dim(255, 255, 255, 178);
        const double iconLeft = leadingSpace > 0 ? AppScale::of(parent, leadingSpace) : 0;
        TextStyle style;
        style.size = AppScale::of(parent, 13);
        style.weight = 700;
        style.color = leadingSpace > 0 ? dim : QColor(Qt::white);
        const QFont font = style.font();
        const QFontMetricsF metrics(font);
        const double gap = AppScale::of(parent, 4);
        // Centred as a group when there is no leading space, else from the left.
        const double textRoom = box.width() - iconLeft - iconSize - gap - AppScale::of(parent, 8);
        const QString shown = metrics.elidedText(label, Qt::ElideRight, textRoom);
        const double groupWidth = iconSize + gap + metrics.horizontalAdvance(shown);
        const double left = leadingSpace > 0 ? iconLeft : (box.width() - groupWidth) / 2;
        AppIcons::paint(painter, icon, QRectF(left, 0, iconSize, box.height()), iconSize, dim);
        painter.setFont(font);
        painter.setPen(style.colorOr(Qt::white));
        painter.drawText(QRectF(left + iconSize + gap, 0, textRoom, box.height()),
                         Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    });
    return new MapButtonHalo(face, kHalo, std::move(onTap), parent);
}

// The overlay toggle of an instrument row: 32 × 30 units, the layers icon at 16 units; brand
// blue while the overlay is on, else dark with a 1-unit frame of white at 24 %.
QWidget* overlayToggle(QWidget* parent, bool on, std::function<void()> onTap)
{
    const QSize size(px(AppScale::of(parent, 32)), px(AppScale::of(parent, 30)));
    auto* face = new PaintedFace(size, [parent, on](QPainter& painter, const QRectF& box) {
        const double r = AppScale::of(parent, 5);
        if (on) {
            painter.fillPath(CornerRadii::all(r).path(box), QColor::fromRgba(AppPalette::kControlActive));
        } else {
            const double frame = AppScale::of(parent, 1);
            painter.fillPath(CornerRadii::all(r).path(box), QColor::fromRgba(AppPalette::kControlIdle));
            QPen pen(QColor(255, 255, 255, 61), frame);
            painter.setPen(pen);
            painter.drawPath(CornerRadii::all(r).path(box.adjusted(frame / 2, frame / 2, -frame / 2, -frame / 2)));
        }
        AppIcons::paint(painter, kLayersOutlined, box, AppScale::of(parent, 16), Qt::white);
    });
    auto* toggle = new MapButtonHalo(face, kHalo, std::move(onTap), parent);
    toggle->setObjectName(on ? QStringLiteral("OverlayToggleOn") : QStringLiteral("OverlayToggleOff"));
    return toggle;
}

} // namespace

LayerPicker::LayerPicker(MapViewModel& map, std::function<std::optional<GeoPoint>()> lastPosition, QWidget* stack)
    : QWidget(stack)
    , _map(map)
    , _state(map, std::move(lastPosition))
    , _panel(new QWidget(this))
    , _clip(new QWidget(_panel))
    , _close(new PickerCloseButton([this] { _state.toggleOpen(); }, _panel))
    , _triggerRight(new AnimatedOffset(0, kSlideMs, Curves::easeInOut(), this))
    , _panelRight(new AnimatedOffset(panelClosedOffset(), kSlideMs, Curves::easeInOut(), this))
    , _listSlide(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("LayerPicker"));
    _panel->setObjectName(QStringLiteral("LayerPickerPanel"));
    // The panel is laid out left to right in every language: the close button at its right end.
    _panel->setLayoutDirection(Qt::LeftToRight);
    _clip->setObjectName(QStringLiteral("LayerPickerLists"));
    _listSlide->setDuration(kListChangeMs);
    _listSlide->setEasingCurve(Curves::easeInOut());
    connect(_triggerRight, &AnimatedOffset::changed, this, &LayerPicker::place);
    connect(_panelRight, &AnimatedOffset::changed, this, &LayerPicker::place);
    connect(_listSlide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _listChange = v.toDouble();
        place();
    });
    connect(_listSlide, &QVariantAnimation::finished, this, [this] {
        if (_leavingList) {
            _leavingList->hide();
            _leavingList->deleteLater();
        }
        _leavingList = nullptr;
        place();
    });
    connect(&_map, &MapViewModel::changed, this, &LayerPicker::sync);
    if (const LocalizationScope* scope = LocalizationScope::nearest(stack))
        connect(scope, &LocalizationScope::catalogueChanged, this, [this] {
            _listSignature.clear();
            _triggerSignature.clear();
            sync();
        });
    if (stack)
        stack->installEventFilter(this);
    sync();
}

LayerPicker::~LayerPicker() = default;

void LayerPicker::showInstruments(const QString& dataType)
{
    _state.drillIn(dataType);
    sync();
}

const AppLocalizations* LayerPicker::texts() const
{
    const LocalizationScope* scope = LocalizationScope::nearest(this);
    return scope ? scope->catalogue() : nullptr;
}

QScrollArea* LayerPicker::listScrollArea() const
{
    return _list ? _list->findChild<QScrollArea*>() : nullptr;
}

double LayerPicker::panelClosedOffset() const
{
    return -(AppScale::of(this, kListAreaWidth) + AppScale::of(this, 2 + 40)) - 20;
}

double LayerPicker::listMaxHeight() const
{
    const double windowHeight = window() ? window()->height() : 0;
    return std::max(120.0, windowHeight - AppScale::topSafeAreaInset(this) - AppScale::bottomSafeAreaInset(this) - 220);
}

double LayerPicker::triggerRightOffset() const
{
    return _triggerRight->value();
}

double LayerPicker::panelRightOffset() const
{
    return _panelRight->value();
}

void LayerPicker::sync()
{
    _state.sync();
    syncTrigger();
    const bool open = _state.isOpen();
    _triggerRight->moveTo(open ? -150 : 0, isVisible());
    _panelRight->moveTo(open ? 10 : panelClosedOffset(), isVisible());

    const AppLocalizations* catalogue = texts();
    if (!catalogue)
        return;
    // What the list shows; a change of any of it builds the list anew.
    QStringList signature{_state.listKey(), QString::number(listMaxHeight())};
    if (_state.drilledDataType().isEmpty()) {
        for (const LayerPickerState::DataTypeRow& row : _state.dataTypeRows(*catalogue))
            signature << row.label + QString::number(row.selected) + QString::number(row.outlined);
    } else {
        for (const LayerPickerState::InstrumentRow& row : _state.instrumentRows(*catalogue))
            signature << row.label + QString::number(row.selected) + QString::number(row.overlayOn);
        signature << QString::number(_state.spectrumRail(*catalogue).has_value());
    }
    const QString joined = signature.join(QLatin1Char('\n'));
    if (joined != _listSignature) {
        _listSignature = joined;
        rebuildList();
    }
    place();
}

void LayerPicker::syncTrigger()
{
    const AppLocalizations* catalogue = texts();
    const LayerPickerCatalogue::TriggerFace face = catalogue ? _state.triggerFace(*catalogue)
                                                             : LayerPickerCatalogue::TriggerFace{};
    const AppIcon activeIcon = iconOf(face.icon);
    const QString iconKey = QString::number(activeIcon.codePoint);
    if (!_trigger || iconKey != _triggerSignature) {
        // The active icon is fixed at construction: a new face icon needs a new button, which
        // starts in the old colour so that the change still fades.
        const bool wasActive = _trigger ? _trigger->isActive() : _state.isActive();
        if (_trigger) {
            _trigger->hide();
            _trigger->deleteLater();
        }
        _trigger = new PickerTriggerButton(
            face.text, AppIcons::kLayers, activeIcon, wasActive, [this] { _state.toggleOpen(); }, this);
        _trigger->setObjectName(QStringLiteral("LayerPickerTrigger"));
        _trigger->show();
        _triggerSignature = iconKey;
    }
    _trigger->setText(face.text);
    _trigger->setActive(_state.isActive());
}

QWidget* LayerPicker::wrapInScroll(QWidget* content, QWidget* list, double width)
{
    auto* scroll = new QScrollArea(list);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(false);
    scroll->setAttribute(Qt::WA_TranslucentBackground);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    // The scroll area fills its widget's background by default: the map must show between rows.
    content->setAutoFillBackground(false);
    const double height = std::min(double(content->height()), listMaxHeight());
    scroll->setFixedSize(px(width), px(height));
    // Scrolled to its end: the rows next to the trigger show first.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    return scroll;
}

QWidget* LayerPicker::buildFooterButton(bool back, QWidget* list)
{
    const AppLocalizations* catalogue = texts();
    if (back) {
        const QString type = _state.drilledDataType();
        return footerButton(list, this, AppIcons::kChevronLeft,
                            catalogue ? LayerPickerCatalogue::longName(*catalogue, type) : type, 8, [this] {
                                _state.drillOut();
                                sync();
                            });
    }
    return footerButton(list, this, AppIcons::kLayersClear, catalogue ? catalogue->layerBathymetryOnly() : QString(), 0,
                        [this] { _state.tapBathymetryOnly(); });
}

QWidget* LayerPicker::buildDataTypeList()
{
    const AppLocalizations& catalogue = *texts();
    auto* list = new QWidget(_clip);
    list->setObjectName(QStringLiteral("data-types"));
    const double rowWidth = AppScale::of(this, kRowWidth);
    const double rowHeight = AppScale::of(this, 40);
    const double gap = AppScale::of(this, 2);
    const QList<LayerPickerState::DataTypeRow> rows = _state.dataTypeRows(catalogue);
    auto* content = new QWidget(list);
    content->resize(px(rowWidth), px(rows.size() * rowHeight + std::max<qsizetype>(0, rows.size() - 1) * gap));
    double y = 0;
    for (const LayerPickerState::DataTypeRow& row : rows) {
        const QString type = row.dataType;
        auto* button = new PickerOptionButton(
            row.label, row.selected, row.outlined, [this, type] { showInstruments(type); }, rowWidth, std::nullopt,
            content);
        button->setObjectName(QStringLiteral("row:") + type);
        placeFace(button, 0, y);
        y += rowHeight + gap;
    }
    QWidget* scroll = wrapInScroll(content, list, rowWidth);
    QWidget* footer = buildFooterButton(false, list);
    footer->setObjectName(QStringLiteral("BathymetryOnly"));
    placeFace(footer, 0, scroll->height() + gap);
    list->resize(px(rowWidth), px(scroll->height() + gap + rowHeight));
    return list;
}

QWidget* LayerPicker::buildInstrumentList()
{
    const AppLocalizations& catalogue = *texts();
    auto* list = new QWidget(_clip);
    list->setObjectName(_state.listKey());
    const double rowWidth = AppScale::of(this, kRowWidth);
    const double rowHeight = AppScale::of(this, 30);
    const double gap = AppScale::of(this, 2);
    const double toggleWidth = AppScale::of(this, 32);
    const QList<LayerPickerState::InstrumentRow> rows = _state.instrumentRows(catalogue);

    QList<RailSegment> segments;
    if (const auto rail = _state.spectrumRail(catalogue))
        segments << RailSegment{rail->count, kBolt, kDoneAll, rail->topTooltip, rail->bottomTooltip};
    auto* content = new QWidget(list);
    auto* railView = new PickerRail(segments, rowHeight, gap, AppScale::of(this, 20), AppScale::of(this, 20), content);
    railView->setObjectName(QStringLiteral("PickerRail"));
    const double rowsLeft = railView->sizeHint().width() + AppScale::of(this, 6);
    const double rowsHeight = rows.size() * rowHeight + std::max<qsizetype>(0, rows.size() - 1) * gap;
    content->resize(px(rowsLeft + rowWidth), px(rowsHeight));
    railView->move(0, 0);

    double y = 0;
    for (const LayerPickerState::InstrumentRow& row : rows) {
        const QString instrument = row.instrument;
        const double buttonWidth = row.hasOverlayToggle ? rowWidth - toggleWidth - gap : rowWidth;
        auto* button = new PickerSubOptionButton(
            row.label, row.selected, [this, instrument] { _state.tapInstrument(instrument); }, buttonWidth, content);
        button->setObjectName(QStringLiteral("row:") + instrument);
        placeFace(button, rowsLeft, y);
        if (row.hasOverlayToggle) {
            QWidget* toggle = overlayToggle(content, row.overlayOn,
                                            [this, instrument] { _state.tapOverlayToggle(instrument); });
            placeFace(toggle, rowsLeft + buttonWidth + gap, y);
        }
        y += rowHeight + gap;
    }
    QWidget* scroll = wrapInScroll(content, list, rowsLeft + rowWidth);
    QWidget* footer = buildFooterButton(true, list);
    footer->setObjectName(QStringLiteral("BackHeader"));
    placeFace(footer, rowsLeft, scroll->height() + gap);
    list->resize(px(rowsLeft + rowWidth), px(scroll->height() + gap + AppScale::of(this, 40)));
    return list;
}

void LayerPicker::rebuildList()
{
    const bool changeOfList = _list && _list->objectName() != _state.listKey();
    const QSizeF oldSize = _clip->size();
    if (_leavingList) {
        _leavingList->deleteLater();
        _leavingList = nullptr;
    }
    QWidget* next = _state.drilledDataType().isEmpty() ? buildDataTypeList() : buildInstrumentList();
    for (QWidget* child : next->findChildren<QWidget*>())
        child->show();
    next->show();
    if (changeOfList && isVisible() && _state.isOpen()) {
        _leavingList = _list;
        _listForward = _state.drillForward();
        _fromSize = oldSize;
        _listSlide->stop();
        _listChange = 0;
        _list = next;
        _listSlide->setStartValue(0.0);
        _listSlide->setEndValue(1.0);
        _listSlide->start();
    } else {
        if (_list) {
            _list->hide();
            _list->deleteLater();
        }
        _list = next;
        _listChange = 1;
    }
}

void LayerPicker::reportOpenPanel()
{
    // Once per opening, where the slid-in panel's list and close column stand on the screen, for
    // tests of the running program (the row reads left to right in every language).
    // The slide's last step arrives while its animation still runs: settled is where it ends.
    const bool settled = _state.isOpen() && std::abs(_panelRight->value() - 10) < 0.01;
    if (!settled) {
        _reportedOpen = false;
        return;
    }
    if (_reportedOpen || !_panel->isVisible())
        return;
    _reportedOpen = true;
    const QRect list(_clip->mapToGlobal(QPoint(0, 0)), _clip->size());
    const QRect close(_close->mapToGlobal(QPoint(0, 0)), _close->size());
    qCDebug(lcMap).noquote() << QStringLiteral("Layer picker: open; list at x %1-%2, close at x %3-%4 y %5")
                                    .arg(list.left())
                                    .arg(list.right())
                                    .arg(close.left())
                                    .arg(close.right())
                                    .arg(close.center().y());
}

void LayerPicker::place()
{
    QWidget* stack = parentWidget();
    if (!stack)
        return;
    setGeometry(stack->rect());
    const double bottom = height() - PickerTriggerRow::bottomOffset(this, kTriggerRow);

    if (_trigger) {
        const QSize size = _trigger->sizeHint();
        const double faceWidth = size.width() - 2 * kHalo;
        const double faceHeight = size.height() - 2 * kHalo;
        _trigger->resize(size);
        placeFace(_trigger, width() - _triggerRight->value() - faceWidth, bottom - faceHeight);
    }

    // The list area: its size follows the lists' as they change, anchored at the bottom right.
    const QSizeF target = _list ? QSizeF(_list->size()) : QSizeF();
    const double t = _listChange;
    const QSizeF clipSize = _leavingList ? _fromSize + (target - _fromSize) * t : target;
    const double button = AppScale::of(this, 40);
    const double gap = AppScale::of(this, 2);
    const double panelWidth = clipSize.width() + gap + button;
    const double panelHeight = std::max(clipSize.height(), button);
    _panel->setGeometry(px(width() - _panelRight->value() - panelWidth), px(bottom - panelHeight), px(panelWidth),
                        px(panelHeight) + 1);
    _clip->setGeometry(0, px(panelHeight - clipSize.height()), px(clipSize.width()), px(clipSize.height()));
    placeFace(_close, clipSize.width() + gap, panelHeight - button);
    reportOpenPanel();
    const double direction = _listForward ? 1 : -1;
    if (_list)
        _list->move(px(clipSize.width() - _list->width() + (_leavingList ? direction * _list->width() * (1 - t) : 0)),
                    px(clipSize.height() - _list->height()));
    if (_leavingList)
        _leavingList->move(px(clipSize.width() - _leavingList->width() - direction * _leavingList->width() * t),
                           px(clipSize.height() - _leavingList->height()));

    // Pointer input only on the trigger and the panel.
    QRegion region;
    if (_trigger && _trigger->isVisibleTo(this))
        region += _trigger->geometry();
    if (_panel->geometry().intersects(rect()))
        region += _panel->geometry();
    setMask(region.isEmpty() ? QRegion(0, 0, 1, 1) : region);
    _panel->setVisible(_state.isOpen() || _panelRight->isRunning());
}

bool LayerPicker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        sync();
    return QWidget::eventFilter(watched, event);
}

void LayerPicker::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ParentChange) {
        _listSignature.clear();
        sync();
    }
    QWidget::changeEvent(event);
}
