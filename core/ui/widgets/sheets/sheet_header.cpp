/*
 * Stacks the parts of the header and keeps a distance stream matched to its position. The stream
 * cannot be made in the constructor's layout work, as it needs a provider from the view tree;
 * event() looks for one as the header enters the tree, and setPosition() asks again for each new
 * position. The header owns the stream, and the metadata row only listens to it.
 */
#include "core/ui/widgets/sheets/sheet_header.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/widgets/controls/drag_handle.h"
#include "core/ui/widgets/sheets/metadata_row.h"
#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/utils/bidi_text.h"
#include "core/utils/geo/distance_stream_provider.h"
#include "core/utils/service_scope.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

int px(double v)
{
    return static_cast<int>(std::lround(v));
}

class HeaderDivider final : public QWidget {
public:
    explicit HeaderDivider(QWidget* parent) : QWidget(parent)
    {
        // At least one pixel, so that the line does not vanish at small scales.
        setFixedHeight(std::max(1, px(AppScale::of(parent, 2))));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), AppPalette::withAlpha(AppPalette::kToolkitGrey, 51));
    }
};

} // namespace

SheetHeader::SheetHeader(GeoPoint position, QWidget* title, QWidget* controlBar,
                         OnCoordinatesEdited onCoordinatesEdited, QWidget* parent)
    : QWidget(parent), _position(position)
{
    setObjectName(QStringLiteral("SheetHeader"));
    const QWidget* c = parent;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new DragHandle(this), 0, Qt::AlignHCenter);
    auto* body = new QVBoxLayout;
    const int side = px(AppScale::of(c, 24));
    body->setContentsMargins(side, 0, side, 0);
    body->setSpacing(0);
    // The layouts make the title, and the control bar if given, children of this header, which
    // then deletes them with itself.
    body->addWidget(title);
    body->addSpacing(px(AppScale::of(c, 16)));
    // The row starts without a stream and shows its placeholder until createDistanceStream() hands
    // one over.
    _metadata = new MetadataRow(position, nullptr, std::move(onCoordinatesEdited), this);
    body->addWidget(_metadata);
    // Without a control bar its gap is left out too, so no double space remains above the bottom
    // one.
    if (controlBar) {
        body->addSpacing(px(AppScale::of(c, 12)));
        body->addWidget(controlBar);
    }
    body->addSpacing(px(AppScale::of(c, 28)));
    column->addLayout(body);
    column->addWidget(new HeaderDivider(this));
}

// Defined here because the header file only forward-declares TextStream, and deleting through the
// unique_ptr needs the complete type.
SheetHeader::~SheetHeader() = default;

bool SheetHeader::event(QEvent* event)
{
    // The first time the header is in a view tree (before it is first drawn), it asks for its
    // distance stream; later changes of the tree leave the stream as it is.
    if (!_streamAsked
        && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show
            || event->type() == QEvent::Polish)) {
        // The flag is set only once a provider is found, so a header shown outside such a tree
        // tries again at the next of these events.
        if (ServiceScope::find<DistanceStreamProvider>(this)) {
            _streamAsked = true;
            createDistanceStream();
        }
    }
    return QWidget::event(event);
}

void SheetHeader::setPosition(GeoPoint position)
{
    // An unchanged position keeps the running stream, so repeated calls from rebuilds do not
    // restart it.
    if (position.lat == _position.lat && position.lon == _position.lon)
        return;
    _position = position;
    _metadata->setPosition(position);
    createDistanceStream();
}

void SheetHeader::createDistanceStream()
{
    DistanceStreamProvider* provider = ServiceScope::find<DistanceStreamProvider>(this);
    if (!provider)
        return;
    // The formatter is handed to the provider and may be called after the header is deleted; the
    // QPointer then reads as null and the text is empty.
    QPointer<SheetHeader> self(this);
    DistanceTextFormatter formatter = [self](const QString& distance, const QString& unit, const QString& key) {
        if (!self) // the header is gone
            return QString();
        // Looked up at each call rather than captured, so each distance text uses the
        // localizations found at that moment.
        const AppLocalizations* texts = AppLocalizations::of(self);
        if (!texts)
            return QString();
        // Trimmed: without a direction the line ends with its unit, not a blank.
        return texts->pointDistanceBearing(BidiText::isolateLtr(distance), unit, texts->compassDirection(key))
            .trimmed();
    };
    // The old stream stops when it is deleted here.
    _stream = provider->getDistanceStreamForCoordinates(std::move(formatter), _position);
    // The row gets a plain pointer and connects to the new stream; ownership stays with _stream.
    _metadata->setDistanceStream(_stream.get());
}
