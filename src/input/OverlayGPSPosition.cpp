#include "input/OverlayGPSPosition.h"

COverlayGPSPosition COverlayGPSPosition::theLatestPosition;
bool COverlayGPSPosition::Serialize(CSerializable::IOStream &stream)
{
    CSerializable::Section section(stream);
    return section.declare_fblock(&altitude_mode, 4);
}
