#pragma once
// The race start sentences exchanged with other instruments on the
// connection: the start gun time with the countdown length, and the two ends
// of the start line. Parsing is pure; a line whose numbers cannot be a start
// (not finite, a position off the globe, a negative or oversized countdown)
// is refused with a debug line and never published.
// GUI thread only (pooled objects of the sentence framework).
#include "input/NMEASentence.h"

#include <cstdint>

namespace NMEA_POVI {

// $POVI,SetStartTimer,1765432100,5*hh — 2 start time (seconds since 1970),
// 3 countdown minutes.
class SetStartTimer : public CNMEASentence
{
public:
    OV_NMEA_SENTENCE_TYPE(SetStartTimer)
    bool Init(char *line) override;
    double time_of_start = 0;
    int32_t period_minutes = 0;
};

// $POVI,SetStartLine,50.000000,-1.001398,50.000000,-1.000000*hh — 2-3 left
// end latitude and longitude, 4-5 right end; an empty field reads as 0 (the
// pair (0, 0) is an end not set; a single zero is a real equator or prime
// meridian).
class SetStartLine : public CNMEASentence
{
public:
    OV_NMEA_SENTENCE_TYPE(SetStartLine)
    bool Init(char *line) override;
    double left_lat = 0, left_lon = 0;
    double right_lat = 0, right_lon = 0;
};

} // namespace NMEA_POVI
