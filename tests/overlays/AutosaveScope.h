#pragma once
// The overlay autosave switched on for one test: afterwards it is off again
// with its delays as they were, every background save is written and the
// results posted to the main thread are delivered.
#include "overlays/OverlayAutosave.h"

#include "core/Serializable.h"

#include <QCoreApplication>

#include <chrono>

struct AutosaveScope
{
    AutosaveScope() { COverlayAutosave::enabled = true; }
    explicit AutosaveScope(std::chrono::milliseconds editDelay) : AutosaveScope()
    {
        COverlayAutosave::edit_delay = editDelay;
    }
    ~AutosaveScope()
    {
        COverlayAutosave::enabled = false;
        COverlayAutosave::edit_delay = edit;
        COverlayAutosave::growth_delay = growth;
        COverlayAutosave::retry_delay = retry;
        COverlayAutosave::retry_limit = retryLimit;
        CSerializable::FinishBackgroundSaves();
        QCoreApplication::sendPostedEvents();
    }
    AutosaveScope(const AutosaveScope &) = delete;
    AutosaveScope &operator=(const AutosaveScope &) = delete;
    const std::chrono::milliseconds edit = COverlayAutosave::edit_delay;
    const std::chrono::milliseconds growth = COverlayAutosave::growth_delay;
    const std::chrono::milliseconds retry = COverlayAutosave::retry_delay;
    const std::chrono::milliseconds retryLimit = COverlayAutosave::retry_limit;
};
