#pragma once

#include <optional>

// The state rules of the dismissible bottom sheet, apart from any view: when it counts as
// open, when a size closes it, when it grows to its preview size, how often it closes, and how
// it makes room for an on-screen keyboard. Sizes are fractions of the sheet's area.
class DismissibleSheetLogic {
public:
    static constexpr double kMinSize = 0.05;
    // 0.05 + 0.01 in double precision: 0.060000000000000005, a hair above 0.06.
    static constexpr double kCloseThreshold = kMinSize + 0.01;
    static constexpr double kFallbackHeaderFraction = 0.3;
    static constexpr double kHeaderAllowance = 8;
    static constexpr double kKeyboardTarget = 0.6;
    static constexpr double kKeyboardOpenShare = 0.95;

    explicit DismissibleSheetLogic(bool openToPreview);

    bool isOpened() const { return _opened; }
    bool isDismissing() const { return _dismissing; }
    bool previewShown() const { return _previewShown; }

    // The measured header height plus the allowance, once; later measurements are ignored.
    // Answers whether it was taken.
    bool setMeasuredHeader(double headerBoxHeight);
    std::optional<double> headerHeight() const { return _headerHeight; }
    // The size at which exactly the header shows: header height ÷ area height, else 0.3.
    double headerFraction(double areaHeight) const;
    // Where the opening animation goes.
    double openTarget(bool openToPreview, double previewSize, double areaHeight) const;

    // The opening animation has ended.
    void markOpened();

    // A size change (from a drag or an animation). Answers true when the sheet closes now:
    // only when open, not already closing, and the size is at most the close threshold.
    bool sizeChanged(double size);

    enum class FieldAction { none, dismiss, growToPreview };
    // The owner rebuilt the sheet with new fields.
    FieldAction fieldsChanged(bool oldDismissRequested, bool newDismissRequested, bool newOpenToPreview);
    // Whether a sheet of `size` grows when asked to show its preview (NaN counts as smaller).
    static bool growsToPreview(double size, double previewSize);

    struct Dismissal {
        bool proceed = false;   // false: closing had already started
        bool wasOpened = false; // the sheet had finished opening (a review may be asked for)
    };
    Dismissal dismiss();

    struct SizeAnimation {
        double target;
        int durationMs;
        friend bool operator==(const SizeAnimation&, const SizeAnimation&) = default;
    };
    // The keyboard step of each build: `inset` is the window's bottom inset. Answers the
    // animation to schedule after the frame, if any.
    std::optional<SizeAnimation> keyboardStep(double inset, bool keyboardAware, bool attached, double currentSize,
                                              double maxSize);

private:
    bool _opened = false;
    bool _dismissing = false;
    bool _previewShown;
    std::optional<double> _headerHeight;
    bool _keyboardWasOpen = false;
    std::optional<double> _sizeBeforeKeyboard;
    double _peakKeyboardInset = 0;
};
