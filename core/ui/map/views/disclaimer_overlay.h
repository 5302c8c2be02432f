#pragma once

#include <QWidget>

class DisclaimerViewModel;
class PrimaryButton;
class StyledText;

// The first-launch notice over the whole map screen: a half-black layer that takes every pointer
// event, and in its centre a white card with the notice and the button that accepts it. Nothing
// shows (and nothing is blocked) while the view model does not ask for it.
//
// While shown it also holds the keyboard: the accept button has the focus, Tab and Backtab stay
// inside the card, focus that lands on a control of the same window outside it comes back, and
// no key reaches a control behind it. Keyboard users accept with Space or Enter.
class DisclaimerOverlay final : public QWidget {
    Q_OBJECT
public:
    DisclaimerOverlay(DisclaimerViewModel& viewModel, QWidget* stack);

    QWidget* card() const { return _card; }
    PrimaryButton* acceptButton() const { return _accept; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void sync();
    // The application-wide filter, while shown: answers whether `event` is kept from `watched`.
    bool holdKeyboard(QObject* watched, QEvent* event);
    bool isMine(const QObject* object) const;
    void retranslate();
    void layoutCard();

    DisclaimerViewModel& _viewModel;
    QWidget* _card;
    StyledText* _text;
    PrimaryButton* _accept;
    bool _holding = false;
};
