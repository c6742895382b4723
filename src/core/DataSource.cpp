#include "core/DataSource.h"

#include "core/platform_utils.h"

double CDataSource::timestamp_correction = 0;

double CDataSource::Timestamp()
{
    // The pass keeps the system time it first read; the correction is added
    // at every read, so that a clock set from a fix in the middle of a pass
    // holds for everything after it in the same pass.
    if (m_timestamp == 0)
        m_timestamp = GetTimeNow();
    return m_timestamp + timestamp_correction;
}
