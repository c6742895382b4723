#pragma once
// Stand-in for the track manager until tracks land: keeps its name and the
// calls that start-up and the chart views make.
// GUI thread only.
#include "core/GraphicsColor.h"

#include <string>

class COverlayObject;

class CTrackManager
{
public:
    void LoadFromFile();
    void SaveIfNeeded();
    // Removes a track with its sections.
    void DeleteTrack(COverlayObject *track);

    // Whether a track is being recorded from the own position.
    bool doRecordTrack = false;
    // What a new recorded track starts with.
    struct Template
    {
        GraphicsColor color;
        std::string name;
    } default_template;
};
extern CTrackManager g_track_manager;
