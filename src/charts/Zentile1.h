#pragma once
// A single-file chart: every tile lives in the ZTL file, found through the
// tile index. Threads as CZentile: a tile decode holds the mapping mutex.
#include "charts/Zentile.h"

class CZentile1 : public CZentile
{
public:
    CZentile1() = default;
    int ReadBlock(int col, int row, int level, unsigned char *out, ThreadDataForRead *data) override;
};
