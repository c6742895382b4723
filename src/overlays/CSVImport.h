#pragma once
// Import of the program's comma-separated overlay files: marks (WP), text
// notes (TX), routes (RT with their RP lines), tracks (TK with their TP
// lines) and custom icons (IC). ReadCSV turns the bytes into records and
// drops each malformed one (a number field that is no finite number, a
// position out of range); ImportCSVFile then makes the objects and hands
// them to the managers, and imports the custom icons named by IC records
// from the CSV file's folder (only files of exactly that icon name).
// Reading is on any thread; the import on the GUI thread.
#include "core/Geometry.h"
#include "overlays/OverlayTrack.h"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct CSVMark
{
    double lat = 0, lon = 0;
    // The icon name; empty keeps the template's icon.
    std::string icon;
    std::vector<std::string> fields; // the split line
};

struct CSVNote
{
    std::string name, category, description;
    bool visible = false, locked = false;
    double lat = 0, lon = 0;
    bool hasColor = false;
    uint32_t rgb = 0;
};

struct CSVPath
{
    std::string name, category;
    bool visible = false, locked = false;
};

struct CSVRoute : CSVPath
{
    std::vector<CSVMark> waypoints; // the marks the RP lines found, in order
};

struct CSVTrack : CSVPath
{
    std::vector<CTrackPoint> points;
};

struct CSVDocument
{
    enum Kind : uint8_t { Note, Route, Track };
    std::vector<std::pair<Kind, size_t>> order; // notes, routes, tracks where they stand
    std::vector<CSVNote> notes;
    std::vector<CSVRoute> routes;
    std::vector<CSVTrack> tracks;
    // WP records by key (byte-wise), equal keys in file order.
    std::multimap<std::string, CSVMark> marks;
    // Keys that RP lines found: the first mark under each is no mark of its own.
    std::set<std::string> usedKeys;
    std::vector<std::string> customIcons; // names of IC records, in order
};

void ReadCSV(std::string_view bytes, CSVDocument &document);
// True when at least one object was imported; `bound` widened by each.
bool ImportCSVFile(const std::string &path, CBounds &bound);
