#pragma once
// Stand-in for the track manager until tracks land: keeps its name and the
// calls that start-up and the chart views make.
// GUI thread only.
class COverlayObject;

class CTrackManager
{
public:
    void LoadFromFile();
    void SaveIfNeeded();
    // Removes a track with its sections.
    void DeleteTrack(COverlayObject *track);
};
extern CTrackManager g_track_manager;
