#pragma once

#include <QMarginsF>
#include <QWidget>

#include <functional>

class ExpandChevron;
class QVariantAnimation;
class TapArea;

// A tappable header with a turning chevron above a body that opens and closes: the header
// (padded by `headerPadding`) is what `headerBuilder` makes around the chevron it is given;
// a tap on it reports toggled() and the owner answers with setExpanded(). The body area is
// clipped and its height animates over 200 ms (ease in-out); collapsed it holds nothing,
// expanded it holds the divider (when given) above the body, which `bodyBuilder` makes on
// first opening.
class ExpandableSurface : public QWidget {
    Q_OBJECT
public:
    using HeaderBuilder = std::function<QWidget*(ExpandChevron* chevron)>;
    using BodyBuilder = std::function<QWidget*()>;
    using DividerBuilder = std::function<QWidget*()>;

    ExpandableSurface(bool expanded, HeaderBuilder headerBuilder, BodyBuilder bodyBuilder, QMarginsF headerPadding,
                      DividerBuilder divider = {}, QWidget* parent = nullptr);

    bool isExpanded() const { return _expanded; }
    void setExpanded(bool expanded);
    TapArea* header() const { return _header; }
    ExpandChevron* chevron() const { return _chevron; }
    // The clipped body area (its height is 0 when collapsed and the animation has ended).
    QWidget* bodyArea() const { return _bodyArea; }

signals:
    void toggled();

private:
    void ensureBody();
    int expandedBodyHeight() const;

    bool _expanded;
    BodyBuilder _bodyBuilder;
    DividerBuilder _dividerBuilder;
    TapArea* _header;
    ExpandChevron* _chevron;
    QWidget* _bodyArea;
    QWidget* _bodyContent = nullptr;
    QVariantAnimation* _animation;
};
