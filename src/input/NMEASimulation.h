#pragma once
// The "Simulation File" connection (type id 74): replays a text file of
// recorded NMEA 0183 sentences, one own-ship position per second, looping at
// its end with a fresh simulation track. Its positions are marked simulated.
// A file in which a whole pass finds no sentence, or whose reading fails,
// stops the replay with "Simulation file error".
// GUI thread only, on the heartbeat.
#include "input/DataConnection.h"

#include "core/DataRecords.h"
#include "core/Heartbeat.h"
#include "core/InterfaceSlot.h"

#include <cstdio>
#include <string>

// What the replay needs of the track manager, installed at start-up.
class ISimulationTracks
{
public:
    virtual ~ISimulationTracks() = default;
    virtual void startSimulation() = 0;
    virtual void endSimulation() = 0;
};
inline ISimulationTracks *simulationTracks() { return InterfaceSlot<ISimulationTracks>::current(); }

class CNMEASimulation : public CDataConnection, public CHeartbeat::Counter, public Listener<CDataGPSPosition>
{
public:
    static constexpr int kTicks = 10;          // 1 s
    static constexpr int kLinesPerTick = 30;
    static constexpr int kLineBuffer = 200;

    CNMEASimulation();
    ~CNMEASimulation() override;

    void Configure(OV_HWND anchor, const std::function<void(bool)> &done) override;
    bool Open() override;
    void Close() override;
    void OnHeartbeat() override;
    void OnUpdate(CDataGPSPosition &) override { position_seen = true; }

    // Reads the next sentence line (from its "$" or "!") into line.
    bool read_line();

    FILE *file = nullptr;
    bool position_seen = false;
    char line[kLineBuffer + 1] = {};
    // Sentence lines read since the file was last started from the top.
    long lines_this_pass = 0;

    static std::string filename;
    class Persistant : public PersistantData
    {
    public:
        Persistant() : PersistantData("CNMEASimulation") {}
        void DeclareData() override;
    };
    static Persistant persistor;

private:
    void restartTrack();
    void fail();
};
