#pragma once
// Track recording items: the logging button (start and stop recording) and
// the resume button (pause, and resume into the newest track), and the
// newest track's distance, moving, elapsed and stopped times, average
// speeds, maximum speed, ascent and descent, each with the logging menu.
// Recording and the statistics are the track manager's; the items call it
// and show what it publishes.
// GUI thread only.
#include "core/DataSource.h"
#include "instruments/ItemKind.h"
#include "overlays/OverlayTrack.h"
#include "overlays/TrackManager.h"

namespace NDisplayTrack {

void installKinds();

// "Stop Logging" while recording, else "Start Logging" and "Resume Logging".
void addLoggingMenus(CActionSheetMenu &menu);

class CTrackTextItemWithMenu : public CDisplayView::CItemText
{
public:
    CTrackTextItemWithMenu(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow)
        : CItemText(settings, pageWindow, true)
    {
    }
    void addMenus(CActionSheetMenu &menu, OV_HWND) override { addLoggingMenus(menu); }
};

class CTrackText : public Listener<COverlayTrack>, public CTrackTextItemWithMenu
{
public:
    CTrackText(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow, const char *title,
               const std::string &units);
    void OnUpdate(COverlayTrack &track) override { SetValue(text(track)); }
    virtual std::string text(COverlayTrack &track) const = 0;

protected:
    // Called by the most derived constructor: the newest track at once.
    void showActiveTrack() { g_track_manager.UpdateWithActiveTrack(this); }
};

#define OV_TRACK_TEXT(Name)                                                                                           \
    class Name : public CTrackText                                                                                    \
    {                                                                                                                 \
    public:                                                                                                           \
        using CSettings = CKindSettings<Name>;                                                                        \
        Name(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow);                               \
        std::string text(COverlayTrack &track) const override;                                                        \
    }

OV_TRACK_TEXT(Distance);
OV_TRACK_TEXT(MovingTime);
OV_TRACK_TEXT(ElapsedTime);
OV_TRACK_TEXT(StoppedTime);
OV_TRACK_TEXT(AverageSpeedMoving);
OV_TRACK_TEXT(AverageSpeedOverall);
OV_TRACK_TEXT(MaxSpeed);
OV_TRACK_TEXT(Ascent);
OV_TRACK_TEXT(Descent);
#undef OV_TRACK_TEXT

// A button that shows the recording state: label, colour and icon follow
// every change made anywhere (the manager publishes itself).
class CLoggingButton : public CDisplayView::CItemButton, public Listener<CTrackManager>
{
public:
    CLoggingButton(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow);
    void OnUpdate(CTrackManager &) override { UpdateButton(); }
    void UpdateButton();
    bool shown_recording = false;

protected:
    virtual void showState(bool recording) = 0;
    void start()
    {
        shown_recording = !CTrackManager::doRecordTrack;
        UpdateButton();
    }
};

class StartStopButton : public CLoggingButton
{
public:
    using CSettings = CKindSettings<StartStopButton>;
    StartStopButton(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow);
    void OnClick() override;

protected:
    void showState(bool recording) override;
};

class ResumeButton : public CLoggingButton
{
public:
    using CSettings = CKindSettings<ResumeButton>;
    ResumeButton(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow);
    void OnClick() override;

protected:
    void showState(bool recording) override;
};

} // namespace NDisplayTrack
