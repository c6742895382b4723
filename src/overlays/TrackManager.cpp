/*
 * Keeps the list of tracks, whose last entry is the one that recording fills, loads and saves them
 * to one file, and turns own-ship position fixes into track points. OnUpdate filters each fix,
 * starts a fresh track after a long gap or a clock jump back, keeps the running distance, moving
 * time and top speed, then appends the point and publishes the track. Deleting only turns a track
 * into a tombstone; Serialize destroys tombstones and trivial tracks before a foreground write.
 * The fields changed, m_saves, m_leaveList and m_autosave together decide when the file is due and
 * what a background save leaves alone.
 */
#include "overlays/TrackManager.h"

#include "charts/OverlayTool.h"
#include "core/Heartbeat.h"
#include "core/MessageBox.h"
#include "core/PersistantData.h"
#include "core/SaveNotice.h"
#include "core/platform_utils.h"
#include "input/DataConnection.h"
#include "input/OverlayGPSPosition.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayServices.h"
#include "overlays/SyncableList.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

namespace {
Q_LOGGING_CATEGORY(lcTracks, "ov.overlays.tracks")

constexpr double kTrackKnots = 0.5144444444444445;
constexpr double kTrackMovingSpeed = 0.447;

// A position that may enter a track.
bool usablePosition(double lat, double lon, double time)
{
    // Rejects non-finite values, coordinates out of range and the exact position 0,0, so a fix at
    // latitude 91 or at 0,0 never becomes a track point.
    return std::isfinite(lat) && std::isfinite(lon) && std::isfinite(time) && std::fabs(lat) <= 90 &&
           std::fabs(lon) <= 180 && !(lat == 0 && lon == 0);
}
} // namespace

// Static so that the persisted setting below can bind to it; OnUpdate checks it before anything
// else.
bool CTrackManager::doRecordTrack = false;

CTrackManager g_track_manager;

// Marking the instance modified and calling PersistantData::SaveAll is how setRecording and the
// start and stop paths write the switch at once.
struct CTrackManager::Persistant : PersistantData
{
    Persistant() : PersistantData("CTrackManager") {}
    void DeclareData() override { Declare("doRecordTrack", CTrackManager::doRecordTrack); }
};
static CTrackManager::Persistant s_trackPersistant;

CTrackManager::CTrackManager() = default;

CTrackManager::~CTrackManager()
{
    // The tracks are deleted before the listener is detached.
    ClearAll();
    DetachListener();
}

// With folder left empty, the path is the application directory followed by "/tracks.ovtf".
std::string CTrackManager::tracksPath() const { return (folder.empty() ? getAppDirectory() : folder) + "/tracks.ovtf"; }

void CTrackManager::ClearAll()
{
    // The list is emptied by the swap before any track is deleted, so the manager never holds a
    // pointer to a destroyed track.
    std::vector<COverlayTrack *> old;
    old.swap(*this);
    for (COverlayTrack *track : old)
        delete track;
}

void CTrackManager::forEachVisibleOverlay(const std::function<void(COverlayObject &)> &fn)
{
    for (COverlayTrack *track : *this)
        if (track->visible)
            for (CTrackSection *s : track->sections)
                fn(*s);
}

// Returns the section's track only while that track is still in the list, so a section whose track
// was removed yields null.
COverlayTrack *CTrackManager::trackOf(const CTrackSection *section) const
{
    if (!section)
        return nullptr;
    for (COverlayTrack *track : *this)
        if (track == section->track)
            return track;
    return nullptr;
}

// ---- The file ----------------------------------------------------------------------------------

bool CTrackManager::isHeld(const COverlayTrack *track) const
{
    if (!COverlayTool::the_tool)
        return false;
    // A track is held when the tool's selected section belongs to it; that track must survive a
    // purge.
    auto *held = dynamic_cast<CTrackSection *>(COverlayTool::the_tool->GetSelectedTrackSection(nullptr));
    return held && held->track == track;
}

bool CTrackManager::purgeable(const COverlayTrack *track, double since) const
{
    // As the cloud store's purge with last-sync time 0: a tombstone or a
    // trivial track goes unless it awaits the cloud (syncable and changed
    // within the last 14 days); the track being recorded stays.
    const bool awaitsSync = !track->do_not_sync && track->modified_time > since;
    // With the 14-day cutoff, a tombstone with do_not_sync set goes at once, while a syncable
    // tombstone changed three days ago stays until its modified_time falls behind the cutoff.
    return (track->isDeleted() || track->isTrivial()) && !awaitsSync && !isHeld(track);
}

void CTrackManager::purge()
{
    const double since = CHeartbeat::Timestamp() - kPurgeAge;
    std::vector<COverlayTrack *> keep;
    std::vector<COverlayTrack *> gone;
    for (COverlayTrack *track : *this)
        (purgeable(track, since) ? gone : keep).push_back(track);
    // The kept list is installed before the deletes, so the list never points at a deleted track.
    swap(keep);
    for (COverlayTrack *track : gone)
        delete track;
}

bool CTrackManager::Serialize(IOStream &stream)
{
    Section section(stream);
    if (stream.isWriting()) {
        // A save in the background leaves the list alone: what the purge
        // would destroy may be on show (the chart outlines of the map
        // details); it is only left out of the file.
        if (!m_leaveList)
            purge();
        // The same cutoff as purge, so a background save leaves out exactly what a foreground save
        // would have destroyed.
        const double since = CHeartbeat::Timestamp() - kPurgeAge;
        std::vector<COverlayTrack *> saved;
        // Tracks flagged unsaved never reach the file.
        for (COverlayTrack *track : *this)
            if (!track->unsaved && !(m_leaveList && purgeable(track, since)))
                saved.push_back(track);
        // On failure the default track is not written and false is returned.
        if (!CSerializableDeclareStatic(section, saved, &m_dropped))
            return false;
    } else if (!CSerializableDeclareStatic(section, static_cast<std::vector<COverlayTrack *> &>(*this), &m_dropped)) {
        return false;
    }
    // The default track follows the list, in the same order for writing and reading.
    return default_track.Serialize(stream);
}

bool CTrackManager::LoadFromFile()
{
    // Reset so that the count reflects this read only.
    m_dropped = 0;
    std::string aside;
    // On damage, aside receives the name under which the damaged file was kept.
    const bool ok = ReadOverlayFile(*this, tracksPath(), kTracksMagic, m_dropped, aside);
    if (!ok)
        ClearAll();
    if (!aside.empty()) {
        qCWarning(lcTracks) << "Damaged tracks file kept as" << aside.c_str();
        MessageBoxOK(OV_HWND(), "Problem",
                     "Some of your tracks could not be read. The damaged file was kept as " + aside + ".");
    }
    // Each loaded track is announced so that views can draw it.
    for (COverlayTrack *track : *this)
        track->Dispatch(COverlayObject::ADDED_OR_MOVED);
    // Loading is not an edit: nothing is due until something changes.
    changed = false;
    return ok;
}

void CTrackManager::prepareSave()
{
    // A text that the file cannot hold would fail every later save.
    int cut = default_track.cutOverlongTexts();
    for (COverlayTrack *track : *this)
        cut += track->cutOverlongTexts();
    TellTextsCutForSaving(cut);
}

bool CTrackManager::SaveIfNeeded()
{
    // A background save on its way is waited for; one that failed leaves the
    // file due, and it is written here.
    if (!changed && !CSerializable::FinishBackgroundSaves(tracksPath()))
        changed = true;
    if (!changed)
        return true;
    prepareSave();
    // Counted before the write, so a background save still in flight can tell that a later save
    // came after it.
    ++m_saves;
    const bool written = WriteFile(tracksPath(), OV_HWND(), kTracksMagic);
    // A failed write leaves the file due: the change is not lost at exit.
    changed = !written;
    if (written)
        m_autosave.succeeded(tracksPath());
    return written;
}

void CTrackManager::SaveInBackground()
{
    if (!changed)
        return;
    prepareSave();
    // SaveOverlayFileInBackground serialises during this call, so Serialize sees m_leaveList set;
    // it is cleared right after, so the next foreground save purges again.
    m_leaveList = true;
    SaveOverlayFileInBackground(*this, tracksPath(), kTracksMagic, m_saves, changed, m_autosave);
    m_leaveList = false;
}

void CTrackManager::noteChange(bool growing)
{
    changed = true;
    // The autosave delay depends on whether a track grew by recording or was edited.
    if (growing)
        m_autosave.afterGrowth();
    else
        m_autosave.afterEdit();
}

// ---- Lists and queries -------------------------------------------------------------------------

void CTrackManager::DeleteTrack(COverlayTrack *track)
{
    if (!track)
        return;
    // Deleting the track being recorded also clears the persisted switch, so recording does not
    // resume after a restart.
    if (track->isRecording())
        setRecording(false); // stopped for good, also across a restart
    makeTombstone(track);
}

void CTrackManager::makeTombstone(COverlayTrack *track)
{
    // The sync item is deleted first, then the data is cleared, then views are told to redraw.
    track->DeleteSyncItem();
    track->ClearData();
    track->Dispatch(COverlayObject::ADDED_OR_MOVED);
}

void CTrackManager::DeleteTracksMatching(const std::function<bool(COverlayTrack *)> &predicate)
{
    // Iterates over a copy, so changes to the list made while deleting cannot invalidate the loop.
    const std::vector<COverlayTrack *> list = *this;
    for (COverlayTrack *track : list)
        if (predicate(track))
            DeleteTrack(track);
}

void CTrackManager::DeleteTracksMatching(bool (*predicate)(COverlayTrack *, void *), void *data)
{
    DeleteTracksMatching([predicate, data](COverlayTrack *track) { return predicate(track, data); });
}

void CTrackManager::ForEachMatchingTrack(const char *text, const std::function<void(COverlayTrack *)> &fn) const
{
    for (COverlayTrack *track : *this)
        if (track->matches_search(text))
            fn(track);
}

bool CTrackManager::alreadyHave(COverlayTrack *track) const
{
    // True when any listed track has the same data, which lets callers skip duplicates on import.
    return std::any_of(begin(), end(), [track](COverlayTrack *t) { return track->sameData(t); });
}

namespace {

// best is the starting limit as a squared distance; a track replaces it only when strictly closer,
// so on a tie the earlier track in the list wins.
COverlayTrack *trackWithEndNear(const std::vector<COverlayTrack *> &tracks, double lat, double lon, double best,
                                bool atStart)
{
    CSimpleGrid grid;
    // Distances are measured on a grid centred on the query point.
    grid.SetOrigin(lat, lon);
    COverlayTrack *found = nullptr;
    for (COverlayTrack *track : tracks) {
        // Hidden tracks and tracks without points are never returned.
        if (!track->visible)
            continue;
        const CTrackPoint *p = atStart ? track->firstPoint() : track->lastPoint();
        if (!p)
            continue;
        const double d = grid.distance_squared(p->lat, p->lon);
        if (d < best) {
            best = d;
            found = track;
        }
    }
    return found;
}

} // namespace

COverlayTrack *CTrackManager::FindTrackStartingAt(double lat, double lon, double maxDistanceSquared) const
{
    return trackWithEndNear(*this, lat, lon, maxDistanceSquared, true);
}

COverlayTrack *CTrackManager::FindTrackEndingAt(double lat, double lon, double maxDistanceSquared) const
{
    return trackWithEndNear(*this, lat, lon, maxDistanceSquared, false);
}

std::string CTrackManager::DefaultName() const { return GetNameFromTemplate(default_track.name, *this, 0); }

void CTrackManager::EditDefaultTrack(OV_HWND anchor)
{
    trackServices().EditTrackProperties(&default_track, anchor, true, [this](int code) {
        // Only a result code of 0 marks the file changed and saves it at once, and the user is
        // told if that save failed.
        if (code != 0)
            return;
        changed = true;
        TellIfFileNotSaved(tracksPath(), SaveIfNeeded());
    });
}

// ---- Recording ---------------------------------------------------------------------------------

void CTrackManager::announce()
{
    Listener<CTrackManager>::Publish(*this);
    CDataConnection::UpdatedBackgroundSettings();
}

void CTrackManager::setRecording(bool on)
{
    doRecordTrack = on;
    s_trackPersistant.modified = true;
    PersistantData::SaveAll();
    announce();
}

COverlayTrack *CTrackManager::GetActiveTrack()
{
    if (empty())
        return nullptr;
    COverlayTrack *track = back();
    // A distance of 0 means not yet computed; getStats also fills moving_time and max_speed.
    if (track->distance == 0)
        track->distance = track->getStats(track->moving_time, track->max_speed);
    return track;
}

void CTrackManager::UpdateWithActiveTrack(Listener<COverlayTrack> *listener)
{
    if (COverlayTrack *track = GetActiveTrack(); track && listener)
        listener->OnUpdate(*track);
}

void CTrackManager::startTrackRecording()
{
    // The switch is persisted before the new track exists.
    doRecordTrack = true;
    s_trackPersistant.modified = true;
    PersistantData::SaveAll();
    auto *track = new COverlayTrack;
    track->name = DefaultName();
    // StartSimulation and EndSimulation recognise this track by the replay flag together with the
    // name.
    if (COverlayGPSPosition::theLatestPosition.fix_status == 3) {
        // Positions of the replay file.
        track->name = "Simulation";
        track->do_not_sync = 2;
        track->replay = true;
    }
    // Appended to the end, so it becomes the active track that OnUpdate fills.
    push_back(track);
    noteChange(true);
    announce();
}

bool CTrackManager::stopTrackRecording()
{
    doRecordTrack = false;
    s_trackPersistant.modified = true;
    PersistantData::SaveAll();
    // A trivial last track is tombstoned instead of kept; a track that is already a tombstone is
    // left alone.
    if (!empty() && !back()->isDeleted() && back()->isTrivial())
        DeleteTrack(back());
    Listener<CTrackManager>::Publish(*this);
    const bool saved = SaveIfNeeded();
    CDataConnection::UpdatedBackgroundSettings();
    return saved;
}

void CTrackManager::ToggleTrackRecording()
{
    if (doRecordTrack)
        stopTrackRecording();
    else
        startTrackRecording();
}

void CTrackManager::ResumeOrPauseRecording()
{
    // With no track, or a tombstone at the end while stopped, a fresh track is started instead of
    // resuming.
    if (empty() || (!doRecordTrack && back()->isDeleted())) {
        startTrackRecording();
        return;
    }
    if (doRecordTrack) {
        stopTrackRecording();
        return;
    }
    const COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
    // Resuming a paused track first appends the current own position, if it is usable.
    if (own.fix_status != 0 && usablePosition(own.latitude, own.longitude, own.fix_time)) {
        CTrackPoint p;
        p.lat = own.latitude;
        p.lon = own.longitude;
        p.time = own.fix_time;
        p.altitude = float(own.altitude);
        back()->addPoint(p, true);
    }
    setRecording(true);
}

void CTrackManager::ResumeRecording(COverlayTrack &track)
{
    if (doRecordTrack) {
        // The track is already the active one, so nothing changes.
        if (!empty() && back() == &track)
            return;
        stopTrackRecording();
    }
    // Moving the track to the end makes it the active one; with recording now off,
    // ResumeOrPauseRecording then resumes it, or starts a fresh track if it is a tombstone.
    erase(std::remove(begin(), end(), &track), end());
    push_back(&track);
    noteChange(false);
    ResumeOrPauseRecording();
}

void CTrackManager::StartSimulation()
{
    // Only the replay's own track is replaced, never a track of the user's
    // that happens to carry the name.
    // Recording goes on into the fresh replay track.
    if (!empty() && back()->replay && back()->name == "Simulation")
        makeTombstone(back());
    // A fresh replay track is only made while recording is on.
    if (!doRecordTrack)
        return;
    auto *track = new COverlayTrack;
    track->name = "Simulation";
    track->do_not_sync = 2;
    track->replay = true;
    push_back(track);
}

void CTrackManager::EndSimulation()
{
    if (!empty() && back()->replay && back()->name == "Simulation")
        DeleteTrack(back());
}

void CTrackManager::OnUpdate(CDataGPSPosition &fix)
{
    // Nothing is recorded while the switch is off or the fix has no status.
    if (!doRecordTrack || fix.fix_status == 0)
        return;
    if (!usablePosition(fix.latitude, fix.longitude, fix.fix_time)) {
        // Never enters a track; handled as a skipped fix.
        if (!empty())
            Listener<COverlayTrack>::Publish(*back());
        return;
    }
    CTrackPoint p;
    p.lat = fix.latitude;
    p.lon = fix.longitude;
    p.time = fix.fix_time;
    // A non-finite altitude is stored as CTrackPoint::kNoAltitude.
    p.altitude = std::isfinite(fix.altitude) ? float(fix.altitude) : CTrackPoint::kNoAltitude;
    const double fixSpeed = double(fix.get_speed()) * kTrackKnots;

    // A fix with no live track to receive it starts one.
    if (empty() || back()->isDeleted())
        startTrackRecording();
    COverlayTrack *track = back();
    const CTrackPoint *last = track->lastPoint();
    double dt = 0, d = 0, v = fixSpeed;
    if (last) {
        dt = p.time - last->time;
        // With kLongGap at 21600, a fix 25200 later than the last point starts a fresh track; so
        // does one more than 60 earlier.
        if (dt > kLongGap || dt < -kClockBack) {
            // A long gap, or the receiver's clock went back: a new track, so
            // that no fix is skipped until the clock catches up.
            stopTrackRecording();
            startTrackRecording();
            track = back();
            last = nullptr;
            dt = 0;
        }
    }
    if (last) {
        if (!track->grid.isValid())
            track->grid.SetOrigin(p.lat, p.lon);
        d = trackStepDistance(last->lat, last->lon, p.lat, p.lon);
        // Skipped when the step lies within the accuracy plus 2.9, when under 1.9 has passed, or
        // when course and speed are unchanged and either the time or the step is under 20. With
        // accuracy 5, a step of 7 is skipped because 7 < 7.9.
        if (d < double(fix.accuracy) + 2.9 || dt < 1.9 || (!fix.hasChangedCourseSpd() && (dt < 20 || d < 20))) {
            Listener<COverlayTrack>::Publish(*track);
            return;
        }
        // The stored distance is computed here before the step is added.
        if (track->distance == 0)
            track->distance = track->getStats(track->moving_time, track->max_speed);
        track->distance += d;
        // Over 10, the average between points is used: a step of 100 in 50 gives v = 2; otherwise
        // the fix's own speed is used.
        v = dt > 10 ? d / dt : fixSpeed;
    } else {
        if (track->distance == 0)
            track->distance = track->getStats(track->moving_time, track->max_speed);
        // The first point of a track adds no time.
        dt = 0;
    }
    // Only a step above the moving speed adds moving time or can raise the top speed.
    if (v > kTrackMovingSpeed) {
        track->moving_time += dt;
        track->max_speed = std::max(track->max_speed, v);
    }
    if (!track->grid.isValid())
        track->grid.SetOrigin(p.lat, p.lon);
    track->addPoint(p, true);
    Listener<COverlayTrack>::Publish(*track);
}
