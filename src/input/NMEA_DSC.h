#pragma once
// Digital selective calling as a VHF radio reports it: the call ("DSC") and
// its expansion ("DSE") with a finer position, speed and course. Addresses
// are kept whole (ten digits do not fit 32 bits); a position that cannot be
// one (quadrant above 3, minutes of 60 or more, degrees out of range) is
// no position (-999). Fields may carry blanks around their values.
// GUI thread only (pooled objects of the sentence framework).
#include "input/NMEASentence.h"

#include <cstdint>

namespace CNMEA_DSC {

// $CDDSC,12,3380400790,12,06,00,1423108312,2019,,,S,E*6A — 1 format, 2
// address, 3 category, 4 nature or first telecommand, 5 second telecommand,
// 6 position (quadrant, ddmm, dddmm), 7 time (not read), 8 MMSI of the
// ship in distress, 9 nature of distress, 10 acknowledgement, 11 "E" when
// an expansion follows.
class DSC : public CNMEASentence
{
public:
    OV_NMEA_SENTENCE_TYPE(DSC)
    bool Init(char *line) override;

    // The MMSI of a ten-digit address: the tenth digit dropped when it is
    // "0", else all ten digits. 0 for a field that is not digits.
    static uint64_t ParseAddress(const char *field);

    uint8_t format = 0;
    uint64_t mmsi = 0;
    uint8_t category = 0;
    uint8_t first_code = 0;
    uint8_t second_code = 0;
    double latitude = -999;
    double longitude = -999;
    uint8_t quadrant = 0;
    uint64_t distress_mmsi = 0;
    uint8_t nature = 0;
    char acknowledgement = 0;
    bool expansion = false;
};

// $CDDSE,1,1,A,3380400790,00,46504437*15 — 1 sentence count, 2 number,
// 3 query or reply flag (not read), 4 address, then up to four code and
// data pairs: 00 position extension (4 + 4 digits, ten-thousandths of a
// minute), 02 speed (tenths of a knot), 03 course (tenths of a degree).
class DSE : public CNMEASentence
{
public:
    OV_NMEA_SENTENCE_TYPE(DSE)
    bool Init(char *line) override;

    uint8_t count = 0;
    uint8_t number = 0;
    uint64_t mmsi = 0;
    uint16_t lat_extension = 0;
    uint16_t lon_extension = 0;
    float speed = 0;
    float course = 0;
    bool position_present = false;
    bool speed_present = false;
    bool course_present = false;
};

} // namespace CNMEA_DSC
