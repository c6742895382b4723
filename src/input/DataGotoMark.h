#pragma once
// The goto update on the data bus: where the current goto target is and how
// the own ship stands to it. Published by the mark manager's navigation,
// read by the autopilot output; declared here, below its publisher, because
// the position input listens to it.
// GUI thread only.
#include <string>

class CDataGotoMark
{
public:
    // The target mark; compared by identity to tell a new target.
    struct Target
    {
        std::string name;
        double latitude = 0;
        double longitude = 0;
    };
    const Target *target = nullptr;
    double cross_track = 0; // metres, negative: steer left
    double distance = 0;    // metres to the target
    float bearing = 0;      // degrees true to the target
    float to_east = 0, to_north = 0; // unit vector toward the target
};
