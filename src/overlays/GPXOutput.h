#pragma once
// The GPX 1.1 writer: CGPXOutput holds one output file from its header to
// the closing "</gpx>"; each mark, route and track writes itself into it
// (CSyncable::WriteGPX). A file opened by path is written beside its target
// under a unique private name and moved over the target only when every
// write and the close succeeded; otherwise the partial file is removed and
// the old target stays as it was.
//
// Texts are written as UTF-8 that peers can read: invalid byte sequences
// become U+FFFD and characters XML forbids (controls other than tab, line
// feed and carriage return) are dropped. Longitudes are written within
// -180..180 (exclusive at 180) and latitudes within -90..90.
// GUI thread only.
#include <cstdio>
#include <string>

class CGPXOutput
{
public:
    // Opens a private file beside `path` and writes the header; `file()` is
    // null when that failed.
    explicit CGPXOutput(const std::string &path);
    // Writes the header to an open file that this output then owns.
    explicit CGPXOutput(FILE *file);
    CGPXOutput(const CGPXOutput &) = delete;
    CGPXOutput &operator=(const CGPXOutput &) = delete;
    // Closes the output when close() was not called (its result is lost).
    ~CGPXOutput();

    FILE *file() const { return m_file; }
    // Writes "</gpx>", flushes and closes the file and, for an output opened
    // by path, moves it over the target. False when anything failed (the
    // target is then untouched and the partial file gone).
    bool close();

private:
    FILE *m_file = nullptr;
    std::string m_target;
    std::string m_temporary;
};

// Text that XML 1.0 accepts as UTF-8: invalid sequences become U+FFFD,
// forbidden control characters are dropped.
std::string gpx_clean_text(const std::string &text);
// One simple element on its own line; nothing at all when `text` is null.
// Text holding "<", ">", "&" or a line feed goes into CDATA.
void write_xml_tag(FILE *file, const char *tag, const char *text);
// The name of a line pattern number, or null outside 0..4.
const char *gpx_line_style(int number);
// Longitude moved into -180..180 (180 itself becomes -180); latitude
// clamped to -90..90.
double gpx_normal_longitude(double lon);
double gpx_clamped_latitude(double lat);

#include "overlays/OverlayServices.h"

// The writer behind the track menu's "Save Track As" (installed at start-up).
class CGPXExport : public IGPXExport
{
public:
    bool WriteTrack(const std::string &path, const COverlayTrack &track) override;
};
