/*
 * Builds the track statistic items and the logging buttons. Each statistic item gets its title and
 * units from a constructor stamped out by one macro, then asks the track manager to push the
 * active track at once. From then on, OnUpdate(track) calls that item's text() and shows the
 * result. Speeds are worked out in metres per second and converted to knots before formatting. The
 * two buttons listen to the manager and redraw only when the recording flag changes. installKinds
 * pairs each item's settings class with a fixed kind number.
 */
#include "instruments/DisplayViewTrack.h"
#include "instruments/ItemTexts.h"

#include "core/ActionSheetMenu.h"
#include "core/Units.h"

#include <algorithm>
#include <cmath>

namespace NDisplayTrack {

namespace {

// Multiplies a metres-per-second figure into knots, e.g. 5 m/s × 1.94384449 ≈ 9.72 kn.
constexpr double kKnotsPerMetrePerSecond = 1.94384449;

std::string elapsedText(double seconds)
{
    return finiteOr(seconds, [](double v) { return CUnits::FormatElapsedTime(v); });
}

// The argument is unused; the signature only matches the function-pointer form of
// CActionSheetMenu::Add used below.
void toggleRecording(void *) { g_track_manager.ToggleTrackRecording(); }

} // namespace

void addLoggingMenus(CActionSheetMenu &menu)
{
    const bool recording = CTrackManager::doRecordTrack;
    // While recording only "Stop Logging" is offered; otherwise both "Start Logging" and "Resume
    // Logging" are offered.
    menu.Add(recording ? "Stop Logging" : "Start Logging", toggleRecording, 0, nullptr);
    if (!recording)
        menu.Add("Resume Logging", [] { g_track_manager.ResumeOrPauseRecording(); });
}

CTrackText::CTrackText(CDisplayView::CItemSettings &settings_, CDisplayView::IWindow &pageWindow, const char *title,
                       const std::string &units)
    : CTrackTextItemWithMenu(settings_, pageWindow)
{
    SetTitleUnits(title, units);
}

#define OV_TRACK_CTOR(Name, title, units)                                                                             \
    Name::Name(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w) : CTrackText(s, w, title, units)           \
    {                                                                                                                 \
        showActiveTrack();                                                                                            \
    }

// The units index is clamped to 0..2 so an out-of-range setting cannot read past tab_dist_units;
// it is read once, when the item is built.
OV_TRACK_CTOR(Distance, "Distance", CUnits::tab_dist_units[std::clamp(CUnits::Default->units, 0, 2)])
OV_TRACK_CTOR(MovingTime, "Moving Time", "")
OV_TRACK_CTOR(ElapsedTime, "Elapsed", "")
OV_TRACK_CTOR(StoppedTime, "Time stopped", "")
OV_TRACK_CTOR(AverageSpeedMoving, "Moving Avg", itemtexts::speedUnitName())
OV_TRACK_CTOR(AverageSpeedOverall, "Track Avg", itemtexts::speedUnitName())
OV_TRACK_CTOR(MaxSpeed, "Max Speed", itemtexts::speedUnitName())
OV_TRACK_CTOR(Ascent, "Ascent", itemtexts::depthUnitName())
OV_TRACK_CTOR(Descent, "Descent", itemtexts::depthUnitName())
#undef OV_TRACK_CTOR

std::string Distance::text(COverlayTrack &track) const
{
    return finiteOr(track.distance, [](double v) {
        std::string text;
        CUnits::Default->FormatDistanceValue(float(v), text);
        return text;
    });
}

std::string MovingTime::text(COverlayTrack &track) const { return elapsedText(track.getMovingTime()); }
std::string ElapsedTime::text(COverlayTrack &track) const { return elapsedText(track.getElapsedTime()); }
std::string StoppedTime::text(COverlayTrack &track) const { return elapsedText(track.getStoppedTime()); }

std::string AverageSpeedMoving::text(COverlayTrack &track) const
{
    // Gives an empty text until more than 10 s of moving time; the negated test also turns a NaN
    // time into the empty text. Example: 1000 m over 200 s is 5 m/s, shown as about 9.72 kn.
    if (!(track.moving_time > 10))
        return std::string();
    return itemtexts::speedValue(kKnotsPerMetrePerSecond * track.distance / track.moving_time);
}

std::string AverageSpeedOverall::text(COverlayTrack &track) const
{
    const double elapsed = track.getElapsedTime();
    // Uses the same 10 s threshold as the moving average, but divides by the elapsed time, which
    // includes the stops.
    if (!(elapsed > 10))
        return std::string();
    return itemtexts::speedValue(kKnotsPerMetrePerSecond * track.distance / elapsed);
}

// The stored maximum is taken in metres per second, the same as the averages, and converted to
// knots here.
std::string MaxSpeed::text(COverlayTrack &track) const { return itemtexts::speedValue(kKnotsPerMetrePerSecond * track.max_speed); }

std::string Ascent::text(COverlayTrack &track) const
{
    double ascent = 0, descent = 0, highest = 0;
    // Shows "---" when the track has no altitude metrics; highest is filled in but not used.
    return track.getAltitudeMetrics(ascent, descent, highest) ? itemtexts::depthValue(ascent) : "---";
}

std::string Descent::text(COverlayTrack &track) const
{
    double ascent = 0, descent = 0, highest = 0;
    return track.getAltitudeMetrics(ascent, descent, highest) ? itemtexts::depthValue(descent) : "---";
}

// ---- Buttons -----------------------------------------------------------------------------

CLoggingButton::CLoggingButton(CDisplayView::CItemSettings &settings_, CDisplayView::IWindow &pageWindow)
    : CItemButton(settings_, pageWindow)
{
}

void CLoggingButton::UpdateButton()
{
    // Redraws only on a change of state, so the frequent manager notifications cost nothing when
    // nothing changed.
    if (CTrackManager::doRecordTrack == shown_recording)
        return;
    shown_recording = CTrackManager::doRecordTrack;
    showState(shown_recording);
}

StartStopButton::StartStopButton(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w) : CLoggingButton(s, w)
{
    // start() sets shown_recording to the opposite of the real state, forcing the first
    // UpdateButton to draw. It is called here rather than in the base class so that showState
    // dispatches to this class.
    start();
}

void StartStopButton::showState(bool recording)
{
    SetLabelColor(recording ? 0xFFE10F14u : 0xFF0D8422u);
    SetLabel(recording ? "Stop Logging" : "Start Logging");
    SetIcon(std::string(recording ? "stop_recording.svg" : "record.svg"), 24);
}

void StartStopButton::OnClick()
{
    g_track_manager.ToggleTrackRecording();
    // Refreshes at once after the toggle, without waiting for the manager's next notification.
    UpdateButton();
}

ResumeButton::ResumeButton(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w) : CLoggingButton(s, w)
{
    // This label is replaced straight away by showState through start(); it only matters if no
    // redraw follows.
    SetLabel("Resume Logging");
    start();
}

void ResumeButton::showState(bool recording)
{
    SetLabel(recording ? "Pause Logging" : "Resume Logging");
    SetIcon(std::string(recording ? "pause.svg" : "resume.svg"), 24);
}

void ResumeButton::OnClick()
{
    g_track_manager.ResumeOrPauseRecording();
    UpdateButton();
}

void installKinds()
{
    using K = CDisplayView::CItemSettingsType;
    // Kind numbers are not contiguous. Each one is paired with exactly one settings class here, so
    // a new kind needs a number that is not already taken.
    K::installFactory(50, settingsFactory<StartStopButton::CSettings>);
    K::installFactory(117, settingsFactory<ResumeButton::CSettings>);
    K::installFactory(51, settingsFactory<Distance::CSettings>);
    K::installFactory(52, settingsFactory<MovingTime::CSettings>);
    K::installFactory(53, settingsFactory<ElapsedTime::CSettings>);
    K::installFactory(54, settingsFactory<StoppedTime::CSettings>);
    K::installFactory(55, settingsFactory<AverageSpeedMoving::CSettings>);
    K::installFactory(128, settingsFactory<AverageSpeedOverall::CSettings>);
    K::installFactory(56, settingsFactory<MaxSpeed::CSettings>);
    K::installFactory(130, settingsFactory<Ascent::CSettings>);
    K::installFactory(131, settingsFactory<Descent::CSettings>);
}

} // namespace NDisplayTrack
