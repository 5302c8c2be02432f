#pragma once

#include "core/l10n/localization_scope.h"
#include "core/ui/widgets/style/app_theme.h"
#include "core/utils/service_scope.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <memory>

// A top-level window for one test: a given size, shown (the offscreen platform draws nothing
// on a screen), with an English catalogue and optionally a theme with a body text size.
class TestWindow {
public:
    explicit TestWindow(QSize size = {900, 700}, std::optional<double> bodyTextSize = std::nullopt)
        : _window(std::make_unique<QWidget>())
    {
        _window->resize(size);
        auto* scope = new ServiceScope(_window.get());
        auto theme = std::make_unique<AppTheme>();
        theme->bodyTextSize = bodyTextSize;
        scope->provide(std::move(theme));
        auto* localization = new LocalizationScope(_window.get());
        localization->setPreferredLocales({AppLocale::parse(u"en")});
    }

    QWidget* get() const { return _window.get(); }
    QWidget* operator->() const { return _window.get(); }

    // Shows the window and waits until it is exposed, so geometry and painting are real.
    void show()
    {
        _window->show();
        (void)QTest::qWaitForWindowExposed(_window.get());
    }

private:
    std::unique_ptr<QWidget> _window;
};

// The view that a real pointer at `pos` (in `root`'s coordinates) would reach: the deepest
// visible child there that takes mouse input, else `root`.
inline QWidget* widgetAt(QWidget* root, QPoint pos)
{
    QWidget* child = root->childAt(pos);
    return child ? child : root;
}

// A press and release of the left button at `pos` of `root`, delivered as a pointer would:
// to the view under the position. Events a view ignores travel to its parents, as in a real
// window.
inline void clickAt(QWidget* root, QPoint pos)
{
    QWidget* target = widgetAt(root, pos);
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(root, pos));
}

inline void pressAt(QWidget* root, QPoint pos)
{
    QWidget* target = widgetAt(root, pos);
    QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(root, pos));
}

// The pixel of a view's rendering at `pos` (in the view's coordinates).
inline QColor pixelOf(QWidget* view, QPoint pos)
{
    return view->grab().toImage().pixelColor(pos);
}
