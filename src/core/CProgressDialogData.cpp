#include "core/CProgressDialogData.h"

#include <utility>

namespace {
ProgressDialogPresenter &presenter()
{
    static ProgressDialogPresenter current;
    return current;
}
} // namespace

ProgressDialogPresenter setProgressDialogPresenter(ProgressDialogPresenter next)
{
    return std::exchange(presenter(), std::move(next));
}

bool ShowProgressDialog(CProgressDialogRequest request)
{
    if (!presenter() || !request.anchor)
        return false;
    return presenter()(request);
}
