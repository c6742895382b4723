#pragma once
// The program's 10 Hz clock. Periodic components own a CHeartbeat::Counter
// and get OnHeartbeat() every `period` ticks, starting at a random phase.
// CHeartbeat::Timestamp() is the program-wide current time, fixed per tick.
// GUI thread only.
#include "core/DataSource.h"

class CHeartbeat
{
public:
    class Counter : public Listener<CHeartbeat>
    {
    public:
        explicit Counter(int period);
        virtual ~Counter() = default;

        void OnUpdate(CHeartbeat &) override {}
        virtual void OnHeartbeat() = 0;
        virtual void OnWakeup() {}

        void AlignToClock(int n);

        int countdown;
        int period;

    private:
        friend class CHeartbeat;
    };

    // One tick; called by the heartbeat timer every 100 ms.
    void Pulse();

    static double Timestamp();

    static CHeartbeat TheHeartbeat;
};
