#pragma once

#include "core/utils/confirm_question.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class SettingsButton;
class WindowOverlay;

// The yes-or-no question in the look of the application's cards: the title, the message and a
// row of buttons at the end: an optional cancel button (plain) and the confirm button (red when
// destructive, else brand blue). Shown modally over the dimmed window; the answer is the only
// thing that leaves it.
class AppConfirmDialog : public QWidget {
    Q_OBJECT
public:
    using Question = ConfirmQuestion;

    // Opens the dialog over the window of `context` and returns at once; `onAnswer` is called
    // once: true for confirm, false for cancel, none when closed any other way (a tap on the
    // dimmed area, Escape, the window going away).
    static AppConfirmDialog* open(QWidget* context, Question question,
                                  std::function<void(std::optional<bool>)> onAnswer);
    // The dialog open over the window of `context`, if any (for tests and for callers that
    // need to close it).
    static AppConfirmDialog* openIn(QWidget* context);

    ~AppConfirmDialog() override;

    const Question& question() const { return _question; }
    SettingsButton* confirmButton() const { return _confirm; }
    SettingsButton* cancelButton() const { return _cancel; }
    // Closes the dialog with `answer`; later calls do nothing.
    void answer(std::optional<bool> answer);

private:
    AppConfirmDialog(Question question, std::function<void(std::optional<bool>)> onAnswer, QWidget* parent);

    Question _question;
    std::function<void(std::optional<bool>)> _onAnswer;
    SettingsButton* _confirm = nullptr;
    SettingsButton* _cancel = nullptr;
    QPointer<WindowOverlay> _overlay;
};

// Opens an AppConfirmDialog and completes when it closes: true on confirm, false on cancel,
// none otherwise. Callers treat everything but true as no. Note the default: a caller that
// does not pass `isDestructive` gets the destructive look.
QCoro::Task<std::optional<bool>> showAppConfirmDialog(QWidget* context, QString title, QString message,
                                                      QString confirmLabel,
                                                      std::optional<QString> cancelLabel = std::nullopt,
                                                      bool isDestructive = true);

// Asks each question with showAppConfirmDialog over the window of `context`: true only for a
// confirmation (false too once `context` is gone).
AskConfirmation askWithAppConfirmDialog(QWidget* context);
