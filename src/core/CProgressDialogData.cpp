/*
 * Keeps the one installed progress-dialog presenter in a function-local static and forwards each
 * request to it.
 */
#include "core/CProgressDialogData.h"

#include <utility>

namespace {
ProgressDialogPresenter &progressPresenter()
{
    static ProgressDialogPresenter current;
    return current;
}
} // namespace

ProgressDialogPresenter setProgressDialogPresenter(ProgressDialogPresenter next)
{
    return std::exchange(progressPresenter(), std::move(next));
}

bool ShowProgressDialog(CProgressDialogRequest request)
{
    // Refuses when no presenter is installed or the anchor tests false.
    if (!progressPresenter() || !request.anchor)
        return false;
    return progressPresenter()(request);
}
