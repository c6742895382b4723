#include "overlays/TrackManager.h"

#include "charts/OverlayObject.h"

CTrackManager g_track_manager;
void CTrackManager::LoadFromFile() {}
void CTrackManager::SaveIfNeeded() {}
void CTrackManager::DeleteTrack(COverlayObject *track)
{
    if (track)
        track->Dispatch(COverlayObject::DELETED);
}
