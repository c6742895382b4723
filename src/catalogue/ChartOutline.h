#pragma once
// CChartOutline: the catalogue's entry for one chart file, read from the ZTL
// header with plain file reads so that a folder of many charts scans
// quickly: scale, title, path, map type, edition date, kind, whether a
// chunked chart looks complete, lat/long bounds and, read only when first
// needed, the outline polygon. Entries order by scale, most detailed first.
//
// CSortedPointer carries the map list's order (by title, scale or distance).
// GUI thread only: the polygon is a cache that const operations fill.
#include "core/Geometry.h"
#include "core/PersistantData.h"
#include "core/SimpleGrid.h"

#include <cstdint>
#include <string>

class CChartOutline
{
public:
    // Fills the outline from the file; false (scale 0) when the file is not a
    // chart this program opens.
    bool Read(const std::string &path);
    bool ReadPolygon() const;
    const CPolygon *getPolygon() const;

    // Inside the bounds (edges included), then inside the outline polygon;
    // a longitude is taken a turn further east or west where that brings it
    // inside the bounds (a chart across the 180th meridian).
    bool doesContain(double lat, double lon) const;
    // `lon`, or the same meridian a turn east or west within the bounds.
    double longitudeWithin(double lon) const;
    // The bounds and `box` overlap strictly.
    bool mightOverlap(const CBounds &box) const;
    bool doesOverlap(const CPolygon &area) const;
    // By edition date, then by the number of the folder it lies in, then by
    // modification time.
    bool is_newer_than(const CChartOutline *other) const;
    bool appearsFullyDownloadedWithin(const CBounds &box) const;
    // The header details text of the map details dialog.
    std::string getMiscDetails() const;

    // Whether the chart's map type is one of the types the user shows.
    bool typeIsSelected() const;
    // The chart's folder path for the folder tree, categories split by '|'.
    std::string getPathForTree() const;
    // Whether the chart lies inside the map shop folder.
    bool inOVSFolder() const;

    bool operator<(const CChartOutline &o) const { return scale < o.scale; }

    double scale = 0; // nautical miles per pixel at the image centre
    std::string title;
    std::string path;
    std::string map_type; // categories separated by '|'
    int32_t edition_date = 0;
    bool is_chunked = false;
    bool fully_downloaded = true;
    CBounds bounds;           // x longitude, y latitude
    mutable CPolygon polygon; // Vertex(longitude, latitude); filled on demand

    class CSortedPointer
    {
    public:
        explicit CSortedPointer(const CChartOutline *p) : p(p) {}
        bool operator<(const CSortedPointer &other) const;

        const CChartOutline *p;

        static int32_t sort_by; // 0 title, 1 scale, 2 distance from grid's origin
        static bool reverse_sort;
        static CSimpleGrid grid;

        struct Persistant : PersistantData
        {
            Persistant() : PersistantData("CChartOutline::CSortedPointer") {}
            void DeclareData() override;
        };
        static Persistant persistor;
    };
};
