/*
 * Lays the questions and the support card out in one of two bodies beneath a lasting header and
 * menu button. rebuild() asks the caller's builder for new items, picks the layout by width and
 * replaces the old body; the constructor, a language change and a resize across the wide limit
 * lead there. In the wide body a tap goes to choose(), which stores the index and swaps the detail
 * pane made by detailFor(). The index belongs to the screen and not to the body, so it survives a
 * rebuild.
 */
#include "core/ui/info/views/app_info_screen.h"

#include "core/l10n/app_localizations.h"
#include "core/l10n/localization_scope.h"
#include "core/ui/info/views/faq_answer.h"
#include "core/ui/info/views/faq_card.h"
#include "core/ui/widgets/controls/sidebar_nav_item.h"
#include "core/ui/widgets/layout/glass_header.h"
#include "core/ui/widgets/layout/menu_button.h"
#include "core/ui/widgets/layout/wide_split_detail.h"
#include "core/ui/widgets/layout/wide_split_view.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/styled_text.h"
#include "core/utils/telemetry/package_info.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Rounds to the nearest whole pixel; a plain cast would cut 7.9 down to 7.
int px(double v)
{
    return static_cast<int>(std::lround(v));
}

constexpr AppIcon kHelpOutlineRounded{0xe8fd, AppIcon::Style::round};
constexpr AppIcon kMailOutlineRounded{0xe0e1, AppIcon::Style::round};

// The version under the support card, centred; empty and of no size when there is none.
class MetaFooter final : public QWidget {
public:
    // The context is used for the text style alone, and the version is read once, at construction.
    explicit MetaFooter(const QWidget* context)
    {
        setObjectName(QStringLiteral("AppInfoVersion"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        if (const std::optional<QString> version = AppInfoScreen::versionText()) {
            auto* text = new StyledText(*version, AppScale::settingsMetaSecondary(context), this);
            text->setAlignment(Qt::AlignHCenter);
            text->setObjectName(QStringLiteral("AppInfoVersionText"));
            text->setAccessibleName(*version);
            layout->addWidget(text);
        } else {
            setFixedSize(0, 0);
        }
    }
};

} // namespace

// The parent should already lie under a localization scope: rebuild() asserts a catalogue, and the
// scope whose language changes are followed is looked up once, here.
AppInfoScreen::AppInfoScreen(FaqBuilder faqBuilder, EmailAction onEmailTeam, SupportCard::Links links, QWidget* parent,
                             SupportCard::UrlOpener open)
    : QWidget(parent)
    , _faqBuilder(std::move(faqBuilder))
    , _onEmailTeam(std::move(onEmailTeam))
    , _links(std::move(links))
    , _open(std::move(open))
{
    setObjectName(QStringLiteral("AppInfoScreen"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(kBackground));
    setPalette(palette);
    // The header and the menu button must exist before the first rebuild(), which raises them
    // without a null check. They stay while bodies come and go.
    _glass = new GlassHeader(AppScale::pageHeaderGlassHeight(parent), this);
    _menu = new MenuButton(this);
    if (const LocalizationScope* localization = LocalizationScope::nearest(parent ? parent : this))
        connect(localization, &LocalizationScope::catalogueChanged, this, &AppInfoScreen::rebuild);
    rebuild();
}

std::optional<QString> AppInfoScreen::versionText()
{
    const std::optional<PackageInfo> info = PackageInfo::current();
    if (!info || info->version.isEmpty())
        return std::nullopt;
    if (info->build.isEmpty())
        return info->version;
    // Version "1.4.0" with build "52" gives "1.4.0 (52)". Passing both values to one arg() call
    // keeps a percent sign in the version from being taken as a place marker.
    return QStringLiteral("%1 (%2)").arg(info->version, info->build);
}

void AppInfoScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Replacing the body loses its scroll position and opened cards, so that happens only when the
    // kind of layout changes; otherwise stretching the body is enough.
    if (AppScale::useWideSplit(this) != _wide)
        rebuild();
    else if (_body)
        _body->setGeometry(rect());
}

void AppInfoScreen::rebuild()
{
    const AppLocalizations* texts = AppLocalizations::of(this);
    Q_ASSERT_X(texts, "AppInfoScreen", "no message catalogue above the screen");
    // The items are kept because choose() later looks them up by the index of an entry in the
    // body, so both must come from the same build. Where assertions are compiled out, a missing
    // catalogue gives an empty list, which leaves the support part on its own.
    _items = texts && _faqBuilder ? _faqBuilder(*texts) : QList<FaqItem>{};
    _wide = AppScale::useWideSplit(this);
    // The old body is deleted at once, not later, so rebuild() must not be called from a handler
    // of a widget inside it. On the first run the pointer is null and the delete does nothing.
    delete _body;
    _body = _wide ? buildWide(_items) : buildStacked(_items);
    _body->setGeometry(rect());
    // A child added to a parent that is already visible stays hidden until it is shown. The calls
    // after this set the stacking order: the body lowest, the glass header above it, the menu
    // button on top.
    _body->show();
    _body->lower();
    _glass->raise();
    _menu->raise();
}

QWidget* AppInfoScreen::sectionLabel(const QString& text) const
{
    auto* label = new StyledText(text.toUpper(), AppScale::sectionLabel(this));
    label->setObjectName(QStringLiteral("SectionLabel"));
    // Contents margins are left and right, not leading and trailing, so the indent of of(4) is put
    // on the right by hand for right-to-left languages.
    label->setContentsMargins(layoutDirection() == Qt::RightToLeft ? 0 : px(AppScale::of(this, 4)), 0,
                              layoutDirection() == Qt::RightToLeft ? px(AppScale::of(this, 4)) : 0,
                              px(AppScale::of(this, 16)));
    return label;
}

QWidget* AppInfoScreen::supportCard()
{
    // Built as the screen's child so that it finds the theme and the catalogue at once; the
    // layout that takes it moves it to its place.
    return new SupportCard(_links, _onEmailTeam, this, _open);
}

QWidget* AppInfoScreen::metaFooter() const
{
    return new MetaFooter(this);
}

QWidget* AppInfoScreen::buildStacked(const QList<FaqItem>& items)
{
    const AppLocalizations* texts = AppLocalizations::of(this);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("AppInfoStacked"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the width of the viewport, so long texts have to wrap instead of running
    // out sideways, where no scroll bar would reach them.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    // In the tree before it is filled, so that the cards find the theme and the catalogue.
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(content);
    // The body covers the whole screen and begins under the header, so the top margin leaves the
    // header's height free for the first label.
    column->setContentsMargins(px(AppScale::of(this, 20)), px(AppScale::pageHeaderHeight(this)),
                               px(AppScale::of(this, 20)), px(AppScale::of(this, 40)));
    column->setSpacing(0);
    column->addWidget(sectionLabel(texts ? texts->faqTitle() : QStringLiteral("Frequently Asked Questions")));
    for (const FaqItem& item : items)
        column->addWidget(new FaqCard(item, content));
    column->addSpacing(px(AppScale::of(this, 32)));
    column->addWidget(sectionLabel(texts ? texts->supportLegalTitle() : QStringLiteral("Support & Legal")));
    column->addWidget(supportCard());
    column->addSpacing(px(AppScale::of(this, 16)));
    column->addWidget(metaFooter());
    // Takes the spare height when the content is shorter than the screen, so that the cards stay
    // together at the top.
    column->addStretch(1);
    return scroll;
}

// Makes the right-hand pane for an entry. With three questions, 0 to 2 give an answer and 3 gives
// the support card with the version. A negative index would read before the list, so both callers
// limit it first.
WideSplitDetail* AppInfoScreen::detailFor(const QList<FaqItem>& items, int index)
{
    if (index < items.size())
        return new WideSplitDetail(items[index].question, std::nullopt, new FaqAnswer(items[index], this));
    const AppLocalizations* texts = AppLocalizations::of(this);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(supportCard());
    layout->addSpacing(px(AppScale::of(this, 16)));
    layout->addWidget(metaFooter());
    return new WideSplitDetail(texts ? texts->supportLegalTitle() : QStringLiteral("Support & Legal"), std::nullopt,
                               column);
}

QWidget* AppInfoScreen::buildWide(const QList<FaqItem>& items)
{
    const AppLocalizations* texts = AppLocalizations::of(this);
    QList<WideSplitItem> entries;
    for (const FaqItem& item : items)
        entries.append({item.question, std::nullopt, item.icon.value_or(kHelpOutlineRounded)});
    entries.append(
        {texts ? texts->supportLegalTitle() : QStringLiteral("Support & Legal"), std::nullopt, kMailOutlineRounded});
    // The number of questions is also the index of the support entry that follows them: with three
    // questions, a kept choice of 5 is clamped to 3.
    const int count = static_cast<int>(items.size());
    // A list shorter than the choice shows the support entry; the choice itself stays until the
    // user picks another entry.
    const int selected = std::clamp(_selectedIndex, 0, count);
    // Showing an answer here records nothing; only opening a question card does.
    auto* view = new WideSplitView(
        AppScale::pageHeaderGlassHeight(this), entries, selected, [this](int index) { choose(index); },
        detailFor(items, selected), this);
    view->setObjectName(QStringLiteral("AppInfoWide"));
    // The loop stops before the support entry, which has no question id to be named after.
    const QList<SidebarNavItem*> navEntries = view->entries();
    for (int i = 0; i < count && i < navEntries.size(); ++i) {
        navEntries[i]->setObjectName(QStringLiteral("FaqEntry_") + items[i].id);
        navEntries[i]->setAccessibleName(items[i].question);
    }
    return view;
}

// An index equal to the number of questions is valid and means the support entry. In the stacked
// layout the cast gives null, so the choice is just stored and the next wide body starts with it.
void AppInfoScreen::choose(int index)
{
    const int count = static_cast<int>(_items.size());
    if (index < 0 || index > count)
        return;
    _selectedIndex = index;
    if (auto* view = qobject_cast<WideSplitView*>(_body.data())) {
        view->setSelectedIndex(index);
        view->setDetail(detailFor(_items, index));
    }
}
