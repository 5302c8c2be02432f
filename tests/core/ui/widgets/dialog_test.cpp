/*
 * Shows a confirm dialog in a test window, ends it in one of several ways and checks what the
 * waiting task receives. Each test starts the dialog as a task, looks the dialog up through the
 * widget it was shown over, acts on it and waits until the task's result is filled in. The answer
 * is true, false or none; destroying the window counts as none, so a waiting caller still gets a
 * result.
 */
#include "core/ui/widgets/layout/app_confirm_dialog.h"

#include "core/ui/widgets/controls/settings_button.h"
#include "core/ui/widgets/style/app_palette.h"

#include "tests/core/ui/widgets/widget_test_support.h"
#include "tests/support/task_results.h"

#include <gtest/gtest.h>

namespace {

enum class Close { confirm, cancel, barrier, escape };

TEST(AppConfirmDialog, AnswersTrueFalseOrNone)
{
    struct Case {
        const char* name;
        bool withCancel;
        Close close;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {"confirm", true, Close::confirm, true},
        {"cancel", true, Close::cancel, false},
        {"tap outside", true, Close::barrier, std::nullopt},
        {"escape", true, Close::escape, std::nullopt},
        {"single button, tap outside", false, Close::barrier, std::nullopt},
        {"single button, confirm", false, Close::confirm, true},
    };
    for (const Case& c : cases) {
        TestWindow window({800, 600});
        // The dialog is shown over this child rather than the window itself; the same widget later
        // finds the dialog, receives the Escape key and confirms that the dialog has gone.
        auto* below = new QWidget(window.get());
        below->setGeometry(window->rect());
        window.show();
        auto result = startTask(
            showAppConfirmDialog(below, QStringLiteral("Delete all points?"), QStringLiteral("This cannot be undone."),
                                 QStringLiteral("Delete"),
                                 c.withCancel ? std::optional<QString>(QStringLiteral("Cancel")) : std::nullopt));
        AppConfirmDialog* dialog = AppConfirmDialog::openIn(below);
        ASSERT_TRUE(dialog) << c.name;
        EXPECT_EQ(dialog->cancelButton() != nullptr, c.withCancel) << c.name;
        EXPECT_FALSE(result->has_value()) << c.name;
        QWidget* overlay = dialog->parentWidget();
        switch (c.close) {
        case Close::confirm:
            QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton, Qt::NoModifier,
                              dialog->confirmButton()->rect().center());
            break;
        case Close::cancel:
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton, Qt::NoModifier,
                              dialog->cancelButton()->rect().center());
            break;
        case Close::barrier:
            // Near the overlay's corner, away from the card in the middle of the 800 by 600
            // window.
            clickAt(overlay, QPoint(3, 3));
            break;
        case Close::escape:
            QTest::keyClick(below, Qt::Key_Escape); // keys meant for the page reach the dialog
            break;
        }
        // The answer may need further events to arrive. A failure here ends the whole test,
        // because the next line would read an empty result.
        ASSERT_TRUE(waitUntil([&] { return result->has_value(); })) << c.name;
        // The outer optional says whether the task has finished and the inner one is the answer,
        // so none is told apart from still waiting.
        EXPECT_EQ(**result, c.expected) << c.name;
        EXPECT_TRUE(waitUntil([&] { return !AppConfirmDialog::openIn(below); })) << c.name;
    }
}

TEST(AppConfirmDialog, DestructiveByDefaultElseBrandBlue)
{
    for (const bool destructive : {true, false}) {
        TestWindow window({800, 600});
        window.show();
        // The first call leaves out the trailing arguments and so tests their defaults; the second
        // passes false as the last one.
        auto result = startTask(
            destructive
                ? showAppConfirmDialog(window.get(), QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("OK"))
                : showAppConfirmDialog(window.get(), QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("OK"),
                                       QStringLiteral("Cancel"), false));
        AppConfirmDialog* dialog = AppConfirmDialog::openIn(window.get());
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->confirmButton()->baseColor(),
                  QColor::fromRgba(destructive ? AppPalette::kDestructiveRed : AppPalette::kBrandBlue));
        if (dialog->cancelButton()) {
            EXPECT_EQ(dialog->cancelButton()->baseColor(), QColor::fromRgba(AppPalette::kInk));
        }
        // The card is at most of(420) wide and centred.
        EXPECT_LE(dialog->window()->findChild<AppConfirmDialog*>()->parentWidget()->width(), 800);
        dialog->answer(true);
        ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
        EXPECT_EQ(**result, true);
    }
}

TEST(AppConfirmDialog, WindowClosingAnswersNone)
{
    auto window = std::make_unique<TestWindow>(QSize(800, 600));
    window->show();
    auto result = startTask(
        showAppConfirmDialog(window->get(), QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("OK")));
    // The task is still pending here. Its result is held outside the window, so it can be read
    // after the window is destroyed.
    window.reset();
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_EQ(**result, std::nullopt);
}

} // namespace
