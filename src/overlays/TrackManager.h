#pragma once
// CTrackManager (the one instance g_track_manager): owns every track (the
// last one of the list is the active track) and the default-track template,
// reads and writes "tracks.ovtf" in the application data folder through the
// atomic ".tmp" save, records own-ship fixes from the data bus into the
// active track and hands the visible sections to the chart views. While the
// program runs the autosave writes the file in the background soon after an
// edit, and at least once a delay while a track grows by recording.
//
// Recording publishes the active track (Listener<COverlayTrack>) after every
// fix it handles and the manager itself (Listener<CTrackManager>) whenever
// recording starts, stops, pauses or resumes. The setting "doRecordTrack" of
// the "CTrackManager" section keeps recording on across a restart.
// Deleted tracks stay in the list as tombstones until a save purges them.
// GUI thread only.
#include "charts/OverlayObject.h"
#include "core/DataRecords.h"
#include "core/DataSource.h"
#include "core/OV_HWND.h"
#include "core/Serializable.h"
#include "overlays/OverlayAutosave.h"
#include "overlays/OverlayTrack.h"

#include <functional>
#include <string>
#include <vector>

class CTrackManager : public std::vector<COverlayTrack *>,
                      public CSerializable,
                      public Listener<CDataGPSPosition>,
                      public COverlayManager
{
public:
    static constexpr int kTracksMagic = int(0x0A2089E8);
    static constexpr double kPurgeAge = 1209600.0; // 14 days
    static constexpr double kLongGap = 21600.0;    // 6 hours: a new track
    static constexpr double kClockBack = 60.0;     // a fix this much older than the last point: a new track

    CTrackManager();
    ~CTrackManager() override;

    bool Serialize(IOStream &stream) override;
    void OnUpdate(CDataGPSPosition &fix) override;
    void forEachVisibleOverlay(const std::function<void(COverlayObject &)> &fn) override;

    // The file. A load that fails on a file that exists sets the file aside
    // first (so the next save cannot overwrite it) and tells the user once;
    // a failed save leaves the file due.
    bool LoadFromFile();
    // A background save on its way is finished first: when this returns,
    // the file on disk holds everything.
    bool SaveIfNeeded();
    // Writes the file, when due, without waiting for the disk: serialised
    // now and handed to the file-writer thread. A write that fails makes the
    // file due again and is told, unless a later save holds the change.
    void SaveInBackground();
    // Runs the background saves and their retries.
    const COverlayAutosave &autosave() const { return m_autosave; }
    // The file is due: `growing` for a point added to a track, otherwise an
    // edit. The autosave then writes it within its delay for the kind.
    void noteChange(bool growing);
    std::string tracksPath() const;
    void ClearAll();
    void DeleteTrack(COverlayTrack *track);
    void DeleteTracksMatching(const std::function<bool(COverlayTrack *)> &predicate);
    void DeleteTracksMatching(bool (*predicate)(COverlayTrack *, void *), void *data);
    void ForEachMatchingTrack(const char *text, const std::function<void(COverlayTrack *)> &fn) const;
    bool alreadyHave(COverlayTrack *track) const;
    COverlayTrack *FindTrackStartingAt(double lat, double lon, double maxDistanceSquared) const;
    COverlayTrack *FindTrackEndingAt(double lat, double lon, double maxDistanceSquared) const;
    std::string DefaultName() const;
    void EditDefaultTrack(OV_HWND anchor);
    // The track that owns `section`, or null.
    COverlayTrack *trackOf(const CTrackSection *section) const;

    // Recording.
    COverlayTrack *GetActiveTrack();
    void UpdateWithActiveTrack(Listener<COverlayTrack> *listener);
    void startTrackRecording();
    bool stopTrackRecording();
    void ToggleTrackRecording();
    void ResumeOrPauseRecording();
    void ResumeRecording(COverlayTrack &track);
    void StartSimulation();
    void EndSimulation();
    // Sets the recording state, saves the settings at once and tells the
    // listeners and the data connection.
    void setRecording(bool on);

    static bool doRecordTrack;
    bool changed = false;
    COverlayTrack default_track;
    // The folder of the file; the application data folder unless set.
    std::string folder;

    struct Persistant;
    // A track record read with some of its section records dropped.
    void noteDroppedRecord() { ++m_dropped; }

    // Destroys the tombstones and trivial tracks that need not wait for the
    // cloud, as every save does first: those marked not to be synced, and
    // the others once unchanged for 14 days. The track being recorded and
    // the selected one stay.
    void purge();

private:
    bool purgeable(const COverlayTrack *track, double since) const;
    // Deleted, data cleared, announced; the recording state is left alone.
    void makeTombstone(COverlayTrack *track);
    bool isHeld(const COverlayTrack *track) const;
    void announce();
    // Before a save: the texts the file cannot hold are cut.
    void prepareSave();
    int m_dropped = 0;
    COverlayAutosave m_autosave{[this] { SaveInBackground(); }};
    // Saves made of the file: a background save that fails makes the file
    // due again only when no save came after it.
    unsigned m_saves = 0;
    // Set while a background save serialises: the file is written without
    // what the purge drops, and the list is left as it is.
    bool m_leaveList = false;
};
extern CTrackManager g_track_manager;
