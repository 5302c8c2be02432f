#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class QTimer;

// A test hook: while the environment variable KELVARA_ACCESSIBLE_TEXT_LOG is set, the texts the
// application's visible widgets offer to assistive technology (their accessible names) are
// written to the log (category kelvara.shell) whenever one appears or changes, as
//   Accessible text: <object name> = <text>
// so an end-to-end test of the real window can read what the screen says. Off otherwise.
class AccessibleTextLog final : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 250;

    // Starts the hook when the variable is set; answers whether it did.
    static bool startIfAsked(QObject* parent);

private:
    explicit AccessibleTextLog(QObject* parent);
    void scan();

    QTimer* _timer;
    QHash<QString, QString> _shown;
};
