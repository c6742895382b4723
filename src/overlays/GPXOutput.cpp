/*
 * Writes marks, routes and tracks as GPX 1.1 text through CGPXOutput, which adds the header when
 * it opens and the closing tag in close(). Every text passes gpx_clean_text, inside write_xml_tag
 * or hrefText, and every coordinate passes gpx_normal_longitude or gpx_clamped_latitude.
 * Standalone marks and route waypoints share WriteGPXContents. Track points are built in a stack
 * buffer by the put* helpers and written with one fwrite each.
 */
#include "overlays/GPXOutput.h"

#include "core/XMLParse.h"
#include "core/file_utils.h"
#include "core/formatMessage.h"
#include "overlays/IconManager.h"
#include "overlays/OverlayMark.h"
#include "overlays/OverlayRoute.h"
#include "overlays/OverlayTrack.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Written by both constructors as soon as a file is open; close() adds the matching end tag.
const char kHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<gpx version=\"1.1\"\n"
    "creator=\"Orvanta 2.2.1\"\n"
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
    " xmlns=\"http://www.topografix.com/GPX/1/1\"\n"
    " xmlns:xstyle=\"http://www.topografix.com/GPX/gpx_style/0/2\"\n"
    " xmlns:xgarmin=\"http://www.garmin.com/xmlschemas/GpxExtensions/v3\"\n"
    " xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd "
    "http://www.topografix.com/GPX/gpx_style/0/2 http://www.topografix.com/GPX/gpx_style/0/2/gpx_style.xsd "
    "http://www.garmin.com/xmlschemas/GpxExtensions/v3 http://www8.garmin.com/xmlschemas/GpxExtensionsv3.xsd\">\n";

// Length of the valid UTF-8 sequence at `p` (n bytes left), 0 when invalid.
size_t utf8Length(const unsigned char *p, size_t n, uint32_t &code)
{
    // Reads the lead byte. 0xxxxxxx is one byte, 110xxxxx starts two, 1110xxxx three and 11110xxx
    // four; any other lead is invalid. For example, E2 82 AC decodes to 0x20AC with length 3.
    const unsigned char c = p[0];
    size_t len;
    uint32_t min;
    if (c < 0x80) {
        code = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        len = 2, min = 0x80, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, min = 0x800, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, min = 0x10000, code = c & 0x07;
    } else {
        return 0;
    }
    if (len > n)
        return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    // Rejects overlong forms (C0 80 gives 0, below the two-byte minimum 0x80), code points past
    // 0x10FFFF and UTF-16 surrogates.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return len;
}

// Escapes a cleaned link for a double-quoted attribute. Line feed, carriage return and tab become
// character references, because XML readers turn them into spaces inside attribute values.
std::string hrefText(const std::string &link)
{
    std::string out;
    for (const char c : gpx_clean_text(link)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        case '\t': out += "&#9;"; break;
        default: out += c;
        }
    }
    return out;
}

void writeText(FILE *file, const char *tag, const std::string &text)
{
    write_xml_tag(file, tag, text.c_str());
}

// "<xstyle:color>rrggbb</xstyle:color>" and a line feed.
void writeColor(FILE *file, const GraphicsColor &color)
{
    // Clamps each channel to 0..1, then scales and rounds: red 0.5 gives lround(127.5) = 128,
    // written as "80".
    auto byte = [](float v) { return int(std::lround(std::clamp(double(v), 0.0, 1.0) * 255)); };
    std::fprintf(file, "<xstyle:color>%02x%02x%02x</xstyle:color>\n", byte(color.red()), byte(color.green()),
                 byte(color.blue()));
}

void writeLineStyle(FILE *file, const GraphicsColor &color, float width, int pattern)
{
    std::fputs("<extensions> <xstyle:line>\n", file);
    writeColor(file, color);
    // A non-finite width is written as 0.00.
    const double opacity = std::clamp(double(color.alpha()), 0.0, 1.0);
    std::fputs(stringprintf("<xstyle:opacity>%0.2f</xstyle:opacity>\n", opacity).c_str(), file);
    std::fputs(stringprintf("<xstyle:width>%0.2f</xstyle:width>\n", std::isfinite(width) ? double(width) : 0.0).c_str(),
               file);
    // A pattern number outside 0..4 writes no pattern element.
    if (const char *name = gpx_line_style(pattern))
        write_xml_tag(file, "xstyle:pattern", name);
    std::fputs("</xstyle:line></extensions>\n", file);
}

// The name element is written even when empty; src is written only for objects that sync.
void writeHead(FILE *file, const CSyncable &object)
{
    writeText(file, "name", object.name);
    if (!object.description.empty())
        writeText(file, "desc", object.description);
    if (!object.do_not_sync)
        writeText(file, "src", object.GetObjectIDstr());
    if (!object.category.empty())
        writeText(file, "type", object.category);
}

// The time text of CXMLnode::format_time, made without the C library's
// calendar (a track writes one per point).
char *putTime(char *p, double t)
{
    // Times beyond ±1e13 seconds are written as 0, that is 1970-01-01T00:00:00Z.
    const long long seconds = (t > -1e13 && t < 1e13) ? (long long)t : 0;
    long long days = seconds / 86400, rest = seconds % 86400;
    // Rounds toward earlier days for negative times. For t = -1, days is -1 and rest 86399, giving
    // 1969-12-31T23:59:59Z.
    if (rest < 0)
        rest += 86400, --days;
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    const long long z = days + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1);
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    const long long y = yoe + era * 400 + (m <= 2);
    const int n = std::snprintf(p, 40, "%04lld-%02d-%02dT%02d:%02d:%02dZ", y, m, d, int(rest / 3600),
                                int(rest / 60 % 60), int(rest % 60));
    return p + n;
}

// Copies without a terminator; callers measure what was written from the returned end.
char *putText(char *p, const char *text)
{
    const size_t n = std::strlen(text);
    std::memcpy(p, text, n);
    return p + n;
}

char *putFixed(char *p, double v, int precision)
{
    return std::to_chars(p, p + 64, v, std::chars_format::fixed, precision).ptr;
}

// Writes only the opening tag with ten decimals per coordinate. The caller adds the contents and
// the end tag.
void writePointTag(FILE *file, const char *tag, double lat, double lon)
{
    char line[192];
    char *at = putText(line, "<");
    at = putText(at, tag);
    at = putText(at, " lat=\"");
    at = putFixed(at, gpx_clamped_latitude(lat), 10);
    at = putText(at, "\" lon=\"");
    at = putFixed(at, gpx_normal_longitude(lon), 10);
    at = putText(at, "\">");
    std::fwrite(line, 1, size_t(at - line), file);
}

} // namespace

// Walks the text one sequence at a time. Each invalid sequence costs one byte and yields one
// U+FFFD, so a three-byte sequence cut to two bytes gives two replacement characters. Valid
// characters below 0x20 other than tab, line feed and carriage return are dropped, as are U+FFFE
// and U+FFFF.
std::string gpx_clean_text(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    size_t n = text.size();
    while (n > 0) {
        uint32_t code = 0;
        const size_t len = utf8Length(p, n, code);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++p, --n;
            continue;
        }
        const bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code != 0xFFFE && code != 0xFFFF);
        if (allowed)
            out.append(reinterpret_cast<const char *>(p), len);
        p += len, n -= len;
    }
    return out;
}

void write_xml_tag(FILE *file, const char *tag, const char *text)
{
    if (!text)
        return;
    XMLwrite_tag(file, tag, gpx_clean_text(text).c_str());
}

const char *gpx_line_style(int number)
{
    static const char *const names[] = {"Solid", "Dash", "Dot", "DashDot", "DashDotDot"};
    return number >= 0 && number < 5 ? names[number] : nullptr;
}

// Values from -180 up to (not including) 180 stay as they are; other values are shifted by whole
// turns. For example, 190 gives fmod(370, 360) = 10, then -170; -190 gives -10, then 350, then
// 170; 180 gives 0, then -180. The last check catches a sum that rounds up to 180.
double gpx_normal_longitude(double lon)
{
    if (!std::isfinite(lon))
        return 0;
    if (lon >= -180 && lon < 180)
        return lon;
    double l = std::fmod(lon + 180.0, 360.0);
    if (l < 0)
        l += 360.0;
    l -= 180.0;
    return l >= 180.0 ? -180.0 : l;
}

double gpx_clamped_latitude(double lat)
{
    return std::isfinite(lat) ? std::clamp(lat, -90.0, 90.0) : 0.0;
}

// ---- CGPXOutput --------------------------------------------------------------------

CGPXOutput::CGPXOutput(const std::string &path)
    : m_target(path)
{
    std::string name = path + ".XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return;
    ::fchmod(fd, 0644);
    m_file = ::fdopen(fd, "w");
    if (!m_file) {
        ::close(fd);
        ::unlink(name.c_str());
        return;
    }
    // Set only once the stream exists. close() uses a non-empty m_temporary to tell a path-opened
    // output from one given a FILE.
    m_temporary = name;
    std::fputs(kHeader, m_file);
}

CGPXOutput::CGPXOutput(FILE *file)
    : m_file(file)
{
    if (m_file)
        std::fputs(kHeader, m_file);
}

CGPXOutput::~CGPXOutput()
{
    close();
}

bool CGPXOutput::close()
{
    if (!m_file)
        return false;
    // Cleared first, so a second close() returns false without touching the file.
    FILE *file = m_file;
    m_file = nullptr;
    std::fputs("</gpx>\n", file);
    bool ok = std::fflush(file) == 0 && !std::ferror(file);
    // The data of a path-opened output is synced to disk before commit_temporary_file puts it in
    // place.
    if (!m_temporary.empty())
        ok = ok && ::fsync(::fileno(file)) == 0;
    // fclose runs even after an earlier failure, and its own failure counts too.
    ok = std::fclose(file) == 0 && ok;
    if (m_temporary.empty())
        return ok;
    ok = ok && commit_temporary_file(m_temporary, m_target);
    if (!ok)
        ::unlink(m_temporary.c_str());
    m_temporary.clear();
    return ok;
}

// ---- The objects ---------------------------------------------------------------------

bool CSyncable::WriteGPX(FILE *file) const
{
    // Fallback for objects without a writer of their own: it writes an XML comment and reports
    // success.
    std::fputs("<!-- Don't know how to write object -->\n", file);
    return true;
}

bool CSyncable::WriteGPXFile(const std::string &path) const
{
    CGPXOutput output(path);
    if (!output.file())
        return false;
    const bool written = WriteGPX(output.file());
    // close() runs even when writing failed. Its result, which the destructor would discard, is
    // combined with the writer's.
    return output.close() && written;
}

void COverlayMark::WriteGPXContents(FILE *file) const
{
    // Time and src are written only for standalone marks; route waypoints share this writer and
    // leave them out.
    if (!route && created_time != 0) {
        std::string text;
        CXMLnode::format_time(created_time, text);
        writeText(file, "time", text);
    }
    if (!name.empty())
        writeText(file, "name", name);
    if (!description.empty())
        writeText(file, "desc", description);
    if (!route && !do_not_sync)
        writeText(file, "src", GetObjectIDstr());
    if (!link.empty())
        std::fprintf(file, "<link href=\"%s\"></link>\n", hrefText(link).c_str());
    if (icon != "None" && !icon.empty())
        writeText(file, "sym", icon);
    if (!category.empty())
        writeText(file, "type", category);
    const bool colorized = !icon.empty() && icon != "None" && CIconManager::isColorized(icon);
    if (proximity_radius > 0 || colorized) {
        std::fputs("<extensions>\n", file);
        if (colorized) {
            std::fputs("<xstyle:fill>\n", file);
            writeColor(file, color);
            std::fputs("</xstyle:fill>\n", file);
        }
        if (proximity_radius > 0) {
            // An anchor radius is written negated, so anchor 50 becomes -50.0. ImportGPXFile reads
            // that back as anchor 50 with proximity 1100.
            const double value = anchor_radius > 0 ? -double(anchor_radius) : double(proximity_radius);
            std::fputs("<xgarmin:WaypointExtension>\n", file);
            std::fputs(stringprintf("<xgarmin:Proximity>%.1f</xgarmin:Proximity>\n", value).c_str(), file);
            std::fputs("</xgarmin:WaypointExtension>\n", file);
        }
        std::fputs("</extensions>\n", file);
    }
}

bool COverlayMark::WriteGPX(FILE *file) const
{
    writePointTag(file, "wpt", lat, lon);
    std::fputs("\n", file);
    WriteGPXContents(file);
    std::fputs("</wpt>\n", file);
    return !std::ferror(file);
}

bool COverlayRoute::WriteGPX(FILE *file) const
{
    std::fputs("<rte>\n", file);
    writeHead(file, *this);
    writeLineStyle(file, color, line_width, line_style);
    for (const COverlayMark *waypoint : waypoints) {
        writePointTag(file, "rtept", waypoint->lat, waypoint->lon);
        std::fputs("\n", file);
        waypoint->WriteGPXContents(file);
        std::fputs("</rtept>\n", file);
    }
    std::fputs("</rte>\n", file);
    return !std::ferror(file);
}

bool COverlayTrack::WriteGPX(FILE *file) const
{
    // A track without sections, or with an empty first section, writes nothing.
    if (sections.empty() || sections.front()->count == 0)
        return !std::ferror(file);
    std::fputs("<trk>\n", file);
    writeHead(file, *this);
    writeLineStyle(file, line_appearance.color, line_appearance.width, line_appearance.style);
    std::fputs("<trkseg>\n", file);
    // Only the first point without a time takes the track's creation time.
    bool creationUsed = false;
    for (size_t s = 0; s < sections.size(); ++s) {
        const CTrackSection *section = sections[s];
        // All sections go into one trkseg, and point 0 of each section after the first is not
        // written.
        for (int i = s == 0 ? 0 : 1; i < section->count; ++i) {
            const CTrackPoint &p = section->points[i];
            char line[256];
            char *at = putText(line, "<trkpt lat=\"");
            at = putFixed(at, gpx_clamped_latitude(p.lat), 10);
            at = putText(at, "\" lon=\"");
            at = putFixed(at, gpx_normal_longitude(p.lon), 10);
            at = putText(at, "\">");
            if (CTrackPoint::validAltitude(p.altitude)) {
                at = putText(at, "<ele>");
                at = putFixed(at, double(p.altitude), 1);
                at = putText(at, "</ele>");
            }
            double time = p.time;
            if (time == 0 && !creationUsed) {
                creationUsed = true;
                time = created_time;
            }
            if (time != 0) {
                at = putText(at, "<time>");
                at = putTime(at, time);
                at = putText(at, "</time>");
            }
            at = putText(at, "</trkpt>\n");
            std::fwrite(line, 1, size_t(at - line), file);
        }
    }
    std::fputs("</trkseg>\n</trk>\n", file);
    return !std::ferror(file);
}

bool CGPXExport::WriteTrack(const std::string &path, const COverlayTrack &track)
{
    return track.WriteGPXFile(path);
}
