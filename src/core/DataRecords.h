#pragma once
// Records published on the data bus that areas below their publisher listen
// to: the own-ship position (published by the position input, followed by the
// chart views) and the notice of shutdown.
#include <cstdint>

// The own-ship position record on the data bus: degrees; a latitude above
// 90 means no fix.
struct CDataGPSPosition
{
    double latitude = 999;
    double longitude = 999;
    double fix_time = 0;  // seconds since 1970
    float accuracy = 0;   // metres
    int32_t fix_status = 0;
};

// The record published once at shutdown.
struct ShutDown
{
};
