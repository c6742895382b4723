#pragma once
// Stand-in for the own-ship object until the position input lands.
// GUI thread only.
#include "core/Serializable.h"

#include <cstdint>

// The own-ship object; its state file is "gpsdata.ovtf". Holds only the
// altitude mode so far, in a section that later fields append to.
class COverlayGPSPosition : public CSerializable
{
public:
    static constexpr int kFileMagic = 0x23592A83;
    bool Serialize(CSerializable::IOStream &stream) override;

    int32_t altitude_mode = 0; // 0: no altitude source

    static COverlayGPSPosition theLatestPosition;
};
