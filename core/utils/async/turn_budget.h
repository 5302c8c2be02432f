#pragma once

#include <QElapsedTimer>

namespace Async {

// How much of a long loop on the GUI thread runs in one event-loop turn: a loop over thousands of
// items (a team's shared points, a queue of hooks) asks after each item whether its turn is used
// up, and when it is, gives the event loop a turn (Async::NextTurn) before going on, so the window
// keeps answering. A turn ends after `items` items or `sliceMs` milliseconds of work, whichever
// comes first; the count alone makes a loop's yields predictable, the time bounds a turn whose
// items turn out slow.
//
//   Async::TurnBudget budget(200);
//   for (...) {
//       ...
//       if (budget.spend()) {
//           Async::NextTurn turn;
//           co_await turn;
//           budget.startTurn();
//           // check that the work is still wanted
//       }
//   }
class TurnBudget {
public:
    explicit TurnBudget(int items, qint64 sliceMs = 30) : _items(items), _sliceMs(sliceMs) { _started.start(); }

    // Counts one item; answers true when the turn is used up (and starts counting the next one).
    bool spend()
    {
        if (++_spent < _items && !_started.hasExpired(_sliceMs))
            return false;
        startTurn();
        return true;
    }

    // A new turn begins (after the event loop had its turn): counting starts again, so what
    // the loop did before yielding is not charged to this turn.
    void startTurn()
    {
        _spent = 0;
        _started.restart();
    }

private:
    int _items;
    qint64 _sliceMs;
    int _spent = 0;
    QElapsedTimer _started;
};

} // namespace Async
