/*
 * Tracks one showing of the sheet from opening, through open, to dismissing, and only answers with
 * decisions; moving the view is left to the caller. markOpened() has to come before a size can
 * close the sheet, so small sizes passed on the way up do not. Nothing here clears _dismissing
 * once it is set, so an instance serves a single showing.
 */
#include "core/ui/widgets/sheets/dismissible_sheet_logic.h"

#include <algorithm>
#include <cmath>

DismissibleSheetLogic::DismissibleSheetLogic(bool openToPreview) : _previewShown(openToPreview) {}

bool DismissibleSheetLogic::setMeasuredHeader(double headerBoxHeight)
{
    if (_headerHeight)
        return false;
    _headerHeight = headerBoxHeight + kHeaderAllowance;
    return true;
}

double DismissibleSheetLogic::headerFraction(double areaHeight) const
{
    if (_headerHeight && areaHeight > 0)
        return *_headerHeight / areaHeight;
    return kFallbackHeaderFraction;
}

double DismissibleSheetLogic::openTarget(bool openToPreview, double previewSize, double areaHeight) const
{
    return openToPreview ? previewSize : headerFraction(areaHeight);
}

void DismissibleSheetLogic::markOpened()
{
    if (!_dismissing)
        _opened = true;
}

bool DismissibleSheetLogic::sizeChanged(double size)
{
    if (!_opened || _dismissing)
        return false;
    if (size <= kCloseThreshold) {
        _dismissing = true;
        _opened = false;
        return true;
    }
    return false;
}

DismissibleSheetLogic::FieldAction DismissibleSheetLogic::fieldsChanged(bool oldDismissRequested,
                                                                        bool newDismissRequested, bool newOpenToPreview)
{
    if (newDismissRequested && !oldDismissRequested)
        return FieldAction::dismiss;
    // A request that comes before the sheet is open leaves _previewShown unset, so a later call
    // can still answer it.
    if (!_previewShown && newOpenToPreview && _opened && !_dismissing) {
        _previewShown = true;
        return FieldAction::growToPreview;
    }
    return FieldAction::none;
}

bool DismissibleSheetLogic::growsToPreview(double size, double previewSize)
{
    return std::isnan(size) || size < previewSize;
}

DismissibleSheetLogic::Dismissal DismissibleSheetLogic::dismiss()
{
    if (_dismissing)
        return {};
    _dismissing = true;
    const bool wasOpened = _opened;
    _opened = false;
    return {true, wasOpened};
}

std::optional<DismissibleSheetLogic::SizeAnimation> DismissibleSheetLogic::keyboardStep(
    double inset, bool keyboardAware, bool attached, double currentSize, double maxSize)
{
    if (inset > _peakKeyboardInset)
        _peakKeyboardInset = inset;
    const bool keyboardOpen = inset > kKeyboardOpenShare * _peakKeyboardInset;
    // The next keyboard is measured against its own peak. With a peak of 300 the limit is 285, so
    // a fall to 280 already counts as closed.
    if (inset == 0)
        _peakKeyboardInset = 0;
    // Leaving here keeps _keyboardWasOpen as it was, so a keyboard already up when the sheet
    // becomes open counts as just opened on the next step.
    if (!keyboardAware || !_opened || _dismissing)
        return std::nullopt;
    std::optional<SizeAnimation> animation;
    if (keyboardOpen && !_keyboardWasOpen && attached) {
        _sizeBeforeKeyboard = currentSize;
        // The inner max keeps the upper bound from falling below the lower one, as std::clamp
        // requires. With maxSize 0.5, a sheet at 0.4 grows to 0.5 and later returns to 0.4.
        const double target = std::clamp(kKeyboardTarget, kMinSize, std::max(kMinSize, maxSize));
        if (currentSize < target)
            animation = SizeAnimation{target, 250};
    } else if (!keyboardOpen && _keyboardWasOpen && _sizeBeforeKeyboard) {
        const double restore = std::clamp(*_sizeBeforeKeyboard, kMinSize, std::max(kMinSize, maxSize));
        _sizeBeforeKeyboard.reset();
        animation = SizeAnimation{restore, 300};
    }
    _keyboardWasOpen = keyboardOpen;
    return animation;
}
