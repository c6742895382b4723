#pragma once
// The data behind the progress dialog: a worker fills in how far it got, the
// dialog polls it every 200 ms and shows it, and the dialog's Cancel button
// asks the worker to stop. The dialog never deletes it.
//
// Thread rule: the numbers and flags may be written by a worker thread and
// read by the GUI thread (atomics). The error message is written by the worker
// before it sets `finished` and read by the dialog only after it has seen
// `finished`; the pending message, the anchor and the cancel action belong to
// the GUI thread.
//
// ShowProgressDialog asks the presenter installed with
// setProgressDialogPresenter (the interface's progress dialog) to show the
// dialog for some data.
#include "core/OV_HWND.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

class CProgressDialogData
{
public:
    CProgressDialogData() = default;
    virtual ~CProgressDialogData() = default;
    CProgressDialogData(const CProgressDialogData &) = delete;
    CProgressDialogData &operator=(const CProgressDialogData &) = delete;

    std::atomic<int64_t> bytesDone{0};
    std::atomic<int64_t> bytesTotal{0};
    // When set, the dialog takes it as its new message and clears it.
    std::string pendingMessage;
    // When set, the dialog restarts its time estimate and clears it.
    std::atomic<bool> restartEstimate{false};
    // Set by the Cancel button (and by a worker that fails); read by the worker.
    std::atomic<bool> cancelled{false};
    // Set by the worker once the work has ended and its callback has run.
    std::atomic<bool> finished{false};
    OV_HWND anchor;
    std::string errorMessage;
    // Run by the Cancel button before it sets `cancelled`; empty for none.
    std::function<void()> cancelAction;

    // Worker side: records the error text, then marks the work ended.
    void finishWithError(const std::string &message)
    {
        errorMessage = message;
        finished.store(true, std::memory_order_release);
    }
};

// Shows the progress dialog over `data` with `message` at `anchor`. The
// dialog polls the data until the work has finished, shows its error text if
// there is one, and then runs `dismissed` once.
struct CProgressDialogRequest
{
    OV_HWND anchor;
    CProgressDialogData *data = nullptr;
    std::string message;
    std::function<void(CProgressDialogData *)> dismissed;
};

// Answers whether the dialog is shown; when it is not, `dismissed` never runs.
using ProgressDialogPresenter = std::function<bool(CProgressDialogRequest &)>;
// Installs the presenter of every later dialog; returns the previous one.
ProgressDialogPresenter setProgressDialogPresenter(ProgressDialogPresenter presenter);

// False, and nothing shown, when there is no presenter or no anchor.
bool ShowProgressDialog(CProgressDialogRequest request);
