#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>

class QTimer;
class StyledText;

// A short message at the bottom of a window that goes away by itself: dark rounded panel,
// white text, of(16) from the window's sides and bottom, at most of(560) wide and centred. A
// new message replaces the one shown. It follows the window's size and does not take pointer
// input, so the screen below stays usable.
class SnackBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kShowFor{4000};

    // Shows `message` over the window of `context` and answers the new bar.
    static SnackBar* show(QWidget* context, const QString& message);
    // The bar shown over the window of `context`, or nullptr.
    static SnackBar* current(const QWidget* context);

    QString message() const;
    // Hides and deletes the bar at once (what the timer does after kShowFor).
    void dismiss();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    SnackBar(QWidget* window, const QString& message);
    void place();

    StyledText* _text;
    QTimer* _timer;
    bool _dismissed = false;
};
