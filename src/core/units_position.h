#pragma once
// Position text formats: named objects that write a WGS84 latitude/longitude
// as text and read text back. They form a registry filled by static objects
// before the program starts (all created in units_position.cpp, so that the
// registry order is fixed); the user picks one in the Units menu and the
// choice is saved by name. The national grid formats have headers of their
// own (UnitsOSGB.h, UnitsIrishGrid.h, UnitsNZMG.h, UnitsMGRS.h).
// Formats hold no mutable state: safe on any thread once main has started.
#include "core/Units.h"

#include <string>

class CUnits::PositionFormatType
{
public:
    // Registers the format at the front of the registry.
    explicit PositionFormatType(const char *name);
    virtual ~PositionFormatType() = default;
    PositionFormatType(const PositionFormatType &) = delete;
    PositionFormatType &operator=(const PositionFormatType &) = delete;

    virtual bool format(double lat, double lon, std::string &text) const = 0;
    // True only with a position on the ellipsoid (isPositionOnEllipsoid):
    // hostile numbers that the conversion turns into NaN, infinity or a
    // latitude past the pole answer false.
    virtual bool scan(const char *text, double &lat, double &lon) const = 0;

    // The first format in registry order with this name; "Deg,Min" when none.
    static PositionFormatType *Find(const std::string &name);

    PositionFormatType *next = nullptr;
    std::string name;

    static PositionFormatType *head;
};

class CUnits::PosFmtLatLon : public CUnits::PositionFormatType
{
public:
    // kind: 0 decimal degrees, 1 degrees and decimal minutes, 2 degrees,
    // minutes and decimal seconds.
    PosFmtLatLon(const char *name, int kind) : PositionFormatType(name), kind(kind) {}
    bool format(double lat, double lon, std::string &text) const override;
    bool scan(const char *text, double &lat, double &lon) const override;

    int kind;
};

class CUnits::PosFmtDegMin : public CUnits::PosFmtLatLon
{
public:
    PosFmtDegMin() : PosFmtLatLon("Deg,Min", 1) {}
};

class CUnits::PosFmtDegMinSec : public CUnits::PosFmtLatLon
{
public:
    PosFmtDegMinSec() : PosFmtLatLon("Deg,Min,Sec", 2) {}
};

class CUnits::PosFmtDeg : public CUnits::PosFmtLatLon
{
public:
    PosFmtDeg() : PosFmtLatLon("Degrees", 0) {}
};

// "31N 500000E 5700000N": zone, hemisphere letter, easting and northing.
class CUnitsPositionUTM84 : public CUnits::PositionFormatType
{
public:
    CUnitsPositionUTM84() : PositionFormatType("UTM on WGS84") {}
    bool format(double lat, double lon, std::string &text) const override;
    bool scan(const char *text, double &lat, double &lon) const override;
};

// "31U 500000E 5700000N": as above with the latitude band letter.
class CUnitsPositionUTM84bands : public CUnits::PositionFormatType
{
public:
    CUnitsPositionUTM84bands() : PositionFormatType("UTM/WGS84 bands") {}
    bool format(double lat, double lon, std::string &text) const override;
    bool scan(const char *text, double &lat, double &lon) const override;
};

// Whether a position read from text is one on the ellipsoid: both values
// finite, the latitude within 90° and the longitude within 360° of 0.
bool isPositionOnEllipsoid(double lat, double lon);

// UTM latitude band letters from 80° S northwards, 8° each.
extern const char latband_letter[];

// Appends the latitude in `kind`, ", " and the longitude in `kind`.
void appendPosition(std::string &text, double lat, double lon, int kind);
// One angle with its hemisphere letter from `letters` ("NS" or "EW").
void append_angle(std::string &text, const char *letters, double value, int kind);
// Reads degrees, minutes and seconds; answers the last letter (upper case)
// or 0, and sets value to 999 when no number was read.
char scan_deg_min_sec(const char *text, double &value);
// A typed position with '.' for its decimal marks, whichever mark the user
// typed. In a text without a '.', a comma between two digits is a decimal
// mark when something else can part the two halves of the position: another
// comma, a blank or a letter ("50,5 -1,25", "51 28,62N, 0 5,5W"). The one
// comma of "50,1" stays what it always was: the latitude's end.
std::string typed_decimal_points(const char *text);

// Grid references (British and Irish): the digits of the whole text after
// the letters, 10 in metres, 8 in tens or 6 in hundreds of metres; false for
// any other count.
bool scan_grid_digits(const char *text, double &easting, double &northing);
// Index of a 100 km square letter in the 25-letter alphabet without "I"
// ("I" reads as "J"), case ignored; -1 for anything else.
int grid_square_index(char letter);
// Leading spaces, tabs, line feeds and carriage returns skipped.
const char *skip_grid_blanks(const char *text);
