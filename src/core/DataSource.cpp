#include "core/DataSource.h"

#include "core/platform_utils.h"

double CDataSource::timestamp_correction = 0;

double CDataSource::Timestamp()
{
    if (m_timestamp == 0)
        m_timestamp = GetTimeNow() + timestamp_correction;
    return m_timestamp;
}
