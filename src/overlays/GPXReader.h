#pragma once
// The GPX reader: bytes in, the file's waypoints, routes and tracks (or an
// error saying what was wrong and where) out; nothing else is touched.
// ImportGPXFile then merges a cleanly read file into the mark and track
// managers: a file with any error changes nothing.
//
// The reader is a strict XML reader: the document must be well formed (a
// truncated file is an error), a document type declaration is refused (so
// no entity of its own is ever expanded), predefined and numeric character
// references are decoded, nesting deeper than kMaxDepth is refused.
// Coordinates must be finite and within range (latitude -90..90, longitude
// -180..180); times must be real dates ("2024-05-01T10:00:00", optional
// fraction, "Z" or a zone offset such as "+05:30"; none means UTC).
// Element names are compared without case and without namespace prefix.
// Reading is on any thread; the import on the GUI thread.
#include "core/Geometry.h"
#include "overlays/OverlayTrack.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct GPXColor
{
    bool present = false;
    uint8_t r = 0, g = 0, b = 0;
};

struct GPXLineStyle
{
    GPXColor color;
    bool hasOpacity = false, hasWidth = false, hasPattern = false;
    double opacity = 1, width = 0;
    int pattern = 0;
};

struct GPXWaypoint
{
    double lat = 0, lon = 0;
    double time = 0;
    std::string name, description, link, type, sym, src;
    bool hasName = false, hasType = false, hasSym = false, hasSrc = false;
    GPXColor color;
    bool hasProximity = false;
    double proximity = 0;
};

struct GPXPath
{
    std::string name, number, description, type, src;
    bool hasName = false, hasNumber = false, hasType = false, hasSrc = false;
    GPXLineStyle style;
};

struct GPXRoute : GPXPath
{
    std::vector<GPXWaypoint> points;
};

struct GPXTrack : GPXPath
{
    std::vector<CTrackPoint> points;
};

struct GPXDocument
{
    enum Kind : uint8_t { Waypoint, Route, Track };
    // The objects in file order: kind and index into its list.
    std::vector<std::pair<Kind, size_t>> order;
    std::vector<GPXWaypoint> waypoints;
    std::vector<GPXRoute> routes;
    std::vector<GPXTrack> tracks;
};

constexpr int kGPXMaxDepth = 64;

// False, with `error` naming the fault and its line, when the bytes are no
// clean GPX file.
bool ReadGPX(std::string_view bytes, GPXDocument &document, std::string &error);
// "2024-05-01T10:00:00.5+05:30" as seconds since 1970 UTC; false when it is
// no real date and time.
bool ParseGPXTime(std::string_view text, double &time);

// Imports the file's objects (see above) and widens `bound` by each; true
// when at least one was imported. `error` says why nothing was.
bool ImportGPXFile(const std::string &path, CBounds &bound, std::string &error);
bool ImportGPXFile(const std::string &path, CBounds &bound);
bool ImportGPXFile(const std::string &path);
bool ImportGPXFileIntoCategory(const std::string &path, const std::string &category);
