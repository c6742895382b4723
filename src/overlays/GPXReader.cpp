/*
 * Turns GPX bytes into a GPXDocument: waypoints, routes with their points, tracks with their
 * points, and an order list of kind and index that keeps the file's sequence. Stream wraps
 * QXmlStreamReader, strips name prefixes, limits nesting, refuses document types and undeclared
 * entities, and keeps only the first error. Every reader goes through children(), which stops at
 * failed(), so one error ends the whole walk. Names match without regard to case or prefix, and
 * any error leaves an empty document.
 */
#include "overlays/GPXReader.h"

#include "core/c_locale.h"

#include <QByteArray>
#include <QXmlStreamReader>

#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The whole text as a number (blanks around it allowed).
bool parseNumber(std::string_view text, double &value)
{
    // Allows blanks around the number and drops a leading "+", which from_chars does not accept. "
    // +12.5 " gives 12.5, while "12.5m" fails because the whole text must be used. from_chars also
    // reads "inf" and "nan", which callers filter with isfinite.
    text = trimmed(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// "%2x%2x%2x" as the writer's "rrggbb".
GPXColor parseColor(std::string_view text)
{
    // The colour stays absent unless the first six characters after trimming are three hex pairs.
    // "ff8000" gives 255, 128, 0, and anything after the six characters is ignored.
    GPXColor c;
    text = trimmed(text);
    if (text.size() < 6)
        return c;
    uint8_t v[3];
    for (int i = 0; i < 3; ++i) {
        const auto [end, ec] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, v[i], 16);
        if (ec != std::errc() || end != text.data() + 2 * i + 2)
            return c;
    }
    c.present = true;
    c.r = v[0], c.g = v[1], c.b = v[2];
    return c;
}

bool nameIs(std::string_view name, const char *wanted)
{
    // Lengths are compared first, so a longer name that merely starts with `wanted` does not
    // match.
    return name.size() == std::strlen(wanted) && ascii_strncasecmp(name.data(), wanted, name.size()) == 0;
}

// Appends the UTF-8 form of `text`: markup names and numbers, nearly all of
// a file, are ASCII and go byte by byte, without a temporary.
void appendUtf8(QStringView text, std::string &out)
{
    // Copies the leading ASCII run byte by byte and sends only the rest, from the first character
    // at 0x80 or above, through toUtf8.
    const qsizetype n = text.size();
    qsizetype i = 0;
    out.reserve(out.size() + size_t(n));
    for (; i < n && text[i].unicode() < 0x80; ++i)
        out.push_back(char(text[i].unicode()));
    if (i < n)
        out += text.mid(i).toUtf8().toStdString();
}

void assignUtf8(QStringView text, std::string &out)
{
    out.clear();
    appendUtf8(text, out);
}

class Stream
{
public:
    // fromRawData wraps the bytes without copying, so they must outlive the Stream. m_data is
    // declared before m_xml, so it exists when the reader is built on it. With namespace
    // processing off, prefixes stay in qualified names and are stripped here.
    explicit Stream(std::string_view bytes)
        : m_data(QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())))
        , m_xml(m_data)
    {
        m_xml.setNamespaceProcessing(false);
    }

    // The next start or end of an element, or text; Invalid on an error
    // (then `error` is set), EndDocument at the end.
    QXmlStreamReader::TokenType next()
    {
        for (;;) {
            // The default case passes over comments, processing instructions, the document start
            // and every other token kind.
            const auto t = m_xml.readNext();
            switch (t) {
            case QXmlStreamReader::StartElement: {
                // The depth rises on each start and falls on each end, so the limit counts open
                // elements.
                if (++m_depth > kGPXMaxDepth)
                    return fail("elements nested deeper than " + std::to_string(kGPXMaxDepth));
                const QStringView q = m_xml.qualifiedName();
                // The name kept is what follows the last colon, or the whole name when there is
                // none.
                assignUtf8(q.mid(q.lastIndexOf(u':') + 1), m_name);
                m_attributes = m_xml.attributes();
                return t;
            }
            case QXmlStreamReader::EndElement:
                --m_depth;
                return t;
            case QXmlStreamReader::Characters:
            case QXmlStreamReader::EndDocument:
                return t;
            case QXmlStreamReader::DTD:
                // A document type fails the read, so no entity can be declared, and any entity
                // reference fails too.
                return fail("a document type declaration is not accepted");
            case QXmlStreamReader::EntityReference:
                return fail("undeclared entity");
            case QXmlStreamReader::Invalid:
                return fail(m_xml.errorString().toStdString());
            default:
                continue;
            }
        }
    }

    QXmlStreamReader::TokenType fail(const std::string &what)
    {
        // Keeps only the first error, prefixed with the reader's current line; later calls return
        // Invalid without changing it.
        if (error.empty())
            error = "line " + std::to_string(m_xml.lineNumber()) + ": " + what;
        return QXmlStreamReader::Invalid;
    }
    bool failed() const { return !error.empty(); }

    // Name (without prefix) of the element just started.
    const std::string &name() const { return m_name; }
    std::string attribute(const char *name) const
    {
        std::string out;
        if (const QXmlStreamAttribute *a = findAttribute(name))
            assignUtf8(a->value(), out);
        return out;
    }
    bool hasAttribute(const char *name) const { return findAttribute(name) != nullptr; }

    // All text below the element just started, up to its end.
    std::string text()
    {
        std::string out;
        // Counts levels so that the text of child elements is joined in: <name>a<b>c</b>d</name>
        // gives "acd". The element's own end tag is consumed.
        for (int level = 1; level > 0;) {
            switch (next()) {
            case QXmlStreamReader::StartElement: ++level; break;
            case QXmlStreamReader::EndElement: --level; break;
            case QXmlStreamReader::Characters: appendUtf8(m_xml.text(), out); break;
            default: return out; // error or end: the caller checks failed()
            }
        }
        return out;
    }
    // Steps over the element just started.
    void skip() { (void)text(); }

    // Calls `child` for each child element of the element just started
    // (which must consume the child), up to the element's end; false on an
    // error.
    template <class F> bool children(F &&child)
    {
        // Each child callback must read its element through to the end tag, by text(), skip() or a
        // nested children(); otherwise the levels seen here go wrong. Text between children is
        // ignored.
        for (;;) {
            switch (next()) {
            case QXmlStreamReader::StartElement:
                child();
                if (failed())
                    return false;
                break;
            case QXmlStreamReader::EndElement: return true;
            case QXmlStreamReader::Characters: break;
            default: return false;
            }
        }
    }

    std::string error;

private:
    // The attribute of that name (without prefix, any case) of the element
    // just started. The list is only read: a non-const walk would copy it.
    const QXmlStreamAttribute *findAttribute(const char *name) const
    {
        for (const auto &a : std::as_const(m_attributes)) {
            QStringView q = a.qualifiedName();
            const auto colon = q.lastIndexOf(u':');
            // Compares the part after the last colon with `name` case-insensitively: "xsi:LAT"
            // matches "lat".
            if ((colon >= 0 ? q.mid(colon + 1) : q).compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return &a;
        }
        return nullptr;
    }

    QXmlStreamAttributes m_attributes; // of the element just started
    QByteArray m_data;
    QXmlStreamReader m_xml;
    int m_depth = 0;
    std::string m_name;
};

bool readPosition(Stream &s, double &lat, double &lon)
{
    // Both attributes must be present and within -90..90 and -180..180, both ends included. Error
    // texts quote at most 40 characters.
    if (!s.hasAttribute("lat") || !s.hasAttribute("lon")) {
        s.fail("<" + s.name() + "> without lat or lon");
        return false;
    }
    const std::string la = s.attribute("lat"), lo = s.attribute("lon");
    if (!parseNumber(la, lat) || !std::isfinite(lat) || lat < -90 || lat > 90) {
        s.fail("latitude \"" + la.substr(0, 40) + "\" is no latitude");
        return false;
    }
    if (!parseNumber(lo, lon) || !std::isfinite(lon) || lon < -180 || lon > 180) {
        s.fail("longitude \"" + lo.substr(0, 40) + "\" is no longitude");
        return false;
    }
    return true;
}

bool readTime(Stream &s, double &time)
{
    const std::string t = s.text();
    if (s.failed())
        return false;
    // A blank time is accepted and leaves `time` as it was.
    if (trimmed(t).empty())
        return true;
    if (!ParseGPXTime(trimmed(t), time)) {
        s.fail("time \"" + t.substr(0, 40) + "\" is no date and time");
        return false;
    }
    return true;
}

// A number of an extension: unreadable reads as 0.
double extensionNumber(const std::string &text)
{
    // Blank, malformed or non-finite text reads as 0.
    double v = 0;
    return parseNumber(text, v) && std::isfinite(v) ? v : 0;
}

// desc, then cmt when it differs; cut before "Source: ovid:".
std::string combineDescription(const std::string &desc, bool hasComment, const std::string &comment)
{
    // desc "A" with cmt "B" gives "A B", and a cmt equal to desc adds nothing. Everything from
    // "Source: ovid:" on is dropped, even in the middle of the text.
    std::string d = desc;
    if (hasComment && comment != d) {
        if (!d.empty())
            d += ' ';
        d += comment;
    }
    if (const auto at = d.find("Source: ovid:"); at != std::string::npos)
        d.erase(at);
    return d;
}

// The children of an extensions element: waypoint colour and proximity,
// line style. Walks every level, remembering the parent's name.
void readExtensions(Stream &s, GPXColor *fill, bool *hasProximity, double *proximity, GPXLineStyle *line)
{
    // Reads each kind only when its pointer is given: waypoints pass fill and proximity, routes
    // and tracks only the line style. Other extensions are skipped whole.
    s.children([&] {
        const std::string outer = s.name();
        if (fill && nameIs(outer, "fill")) {
            s.children([&] {
                if (nameIs(s.name(), "color"))
                    *fill = parseColor(s.text());
                else
                    s.skip();
            });
        } else if (hasProximity && nameIs(outer, "WaypointExtension")) {
            s.children([&] {
                if (nameIs(s.name(), "Proximity")) {
                    *hasProximity = true;
                    *proximity = extensionNumber(s.text());
                } else {
                    s.skip();
                }
            });
        } else if (line && nameIs(outer, "line")) {
            s.children([&] {
                const std::string n = s.name();
                if (nameIs(n, "color")) {
                    line->color = parseColor(s.text());
                } else if (nameIs(n, "opacity")) {
                    line->hasOpacity = true;
                    // Opacity is clamped to 0..1 and width to 0..1000; unreadable text gives 0 for
                    // either.
                    line->opacity = std::clamp(extensionNumber(s.text()), 0.0, 1.0);
                } else if (nameIs(n, "width")) {
                    line->hasWidth = true;
                    line->width = std::clamp(extensionNumber(s.text()), 0.0, 1000.0);
                } else if (nameIs(n, "pattern")) {
                    // An unknown pattern name still sets hasPattern, with pattern 0, "Solid".
                    static const char *const names[] = {"Solid", "Dash", "Dot", "DashDot", "DashDotDot"};
                    const std::string p(trimmed(s.text()));
                    line->hasPattern = true;
                    line->pattern = 0;
                    for (int i = 0; i < 5; ++i)
                        if (nameIs(p, names[i]))
                            line->pattern = i;
                } else {
                    s.skip();
                }
            });
        } else {
            s.skip();
        }
    });
}

// `free` is true for a standalone wpt and false for an rtept; only a standalone waypoint reads
// type and src. A failed position leaves the stream failed, which ends the whole read.
void readWaypoint(Stream &s, GPXWaypoint &w, bool free)
{
    if (!readPosition(s, w.lat, w.lon))
        return;
    std::string desc, comment, linkText;
    bool hasDesc = false, hasComment = false, hasHref = false, hasUrl = false, hasLink = false;
    s.children([&] {
        const std::string n = s.name();
        if (nameIs(n, "time")) {
            readTime(s, w.time);
        } else if (nameIs(n, "name")) {
            w.hasName = true;
            // Several name elements are joined, while for desc and cmt the last one wins.
            w.name += s.text();
        } else if (nameIs(n, "desc")) {
            hasDesc = true;
            desc = s.text();
        } else if (nameIs(n, "cmt")) {
            hasComment = true;
            comment = s.text();
        } else if (nameIs(n, "url") && !hasUrl) {
            hasUrl = true;
            w.link += s.text();
        } else if (nameIs(n, "link") && !hasLink) {
            hasLink = true;
            if (s.hasAttribute("href")) {
                hasHref = true;
                w.link = s.attribute("href");
            }
            linkText = s.text();
            if (w.link.empty())
                w.link += linkText;
        } else if (free && nameIs(n, "type")) {
            w.hasType = true;
            w.type = s.text();
        } else if (nameIs(n, "sym")) {
            w.hasSym = true;
            w.sym = s.text();
        } else if (free && nameIs(n, "src")) {
            w.hasSrc = true;
            w.src = s.text();
        } else if (nameIs(n, "extensions")) {
            readExtensions(s, &w.color, &w.hasProximity, &w.proximity, nullptr);
        } else {
            s.skip();
        }
    });
    (void)hasHref;
    if (free && !w.hasSrc && hasDesc)
        w.src = desc; // an id written into the description by older files
    w.description = combineDescription(desc, hasComment, comment);
}

// name, number, desc, cmt, src, type and the line style of a route or track;
// other children go to `other`.
template <class F> void readPath(Stream &s, GPXPath &p, F &&other)
{
    // Follows the same rules as readWaypoint for name, desc, cmt and src. Every other child, such
    // as rtept or trkseg, goes to `other`, which must consume it.
    std::string desc, comment;
    bool hasDesc = false, hasComment = false;
    s.children([&] {
        const std::string n = s.name();
        if (nameIs(n, "name")) {
            p.hasName = true;
            p.name += s.text();
        } else if (nameIs(n, "number")) {
            p.hasNumber = true;
            p.number = s.text();
        } else if (nameIs(n, "desc")) {
            hasDesc = true;
            desc = s.text();
        } else if (nameIs(n, "cmt")) {
            hasComment = true;
            comment = s.text();
        } else if (nameIs(n, "src")) {
            p.hasSrc = true;
            p.src = s.text();
        } else if (nameIs(n, "type")) {
            p.hasType = true;
            p.type = s.text();
        } else if (nameIs(n, "extensions")) {
            readExtensions(s, nullptr, nullptr, nullptr, &p.style);
        } else {
            other(n);
        }
    });
    if (!p.hasSrc && hasDesc)
        p.src = desc;
    p.description = combineDescription(desc, hasComment, comment);
}

// A point is added only when its position reads. A blank ele keeps the point's default altitude,
// and one that validAltitude rejects becomes kNoAltitude.
void readTrackPoint(Stream &s, GPXTrack &t)
{
    CTrackPoint p;
    if (!readPosition(s, p.lat, p.lon))
        return;
    s.children([&] {
        const std::string n = s.name();
        if (nameIs(n, "time")) {
            readTime(s, p.time);
        } else if (nameIs(n, "ele")) {
            const std::string e = s.text();
            double v = 0;
            if (s.failed())
                return;
            if (trimmed(e).empty())
                return;
            if (!parseNumber(e, v) || !std::isfinite(v)) {
                s.fail("elevation \"" + e.substr(0, 40) + "\" is no number");
                return;
            }
            p.altitude = CTrackPoint::validAltitude(float(v)) ? float(v) : CTrackPoint::kNoAltitude;
        } else {
            s.skip();
        }
    });
    t.points.push_back(p);
}

} // namespace

// Accepts "T", "t" or a space between date and time, a leap second 60, and an optional fraction
// with at least one digit. Only "Z", "z" or an offset with or without a colon may follow, at the
// very end. No zone means UTC. The result is seconds since 1970-01-01 UTC.
bool ParseGPXTime(std::string_view text, double &time)
{
    // YYYY-MM-DDTHH:MM:SS[.fraction][Z|+HH:MM|-HH:MM|+HHMM]
    auto digits = [&](size_t at, size_t n, int &v) {
        if (at + n > text.size())
            return false;
        v = 0;
        for (size_t i = at; i < at + n; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            v = v * 10 + (text[i] - '0');
        }
        return true;
    };
    int Y, M, D, h, m, sec;
    if (!digits(0, 4, Y) || text.size() < 19 || text[4] != '-' || !digits(5, 2, M) || text[7] != '-' ||
        !digits(8, 2, D) || (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || !digits(11, 2, h) ||
        text[13] != ':' || !digits(14, 2, m) || text[16] != ':' || !digits(17, 2, sec))
        return false;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (Y % 4 == 0 && Y % 100 != 0) || Y % 400 == 0;
    // Days are checked against the month, with February 29 only in leap years: 1900-02-29 fails
    // and 2000-02-29 passes.
    if (M < 1 || M > 12 || D < 1 || D > days[M - 1] + (M == 2 && leap) || h > 23 || m > 59 || sec > 60)
        return false;
    size_t at = 19;
    double fraction = 0;
    if (at < text.size() && text[at] == '.') {
        double scale = 0.1;
        size_t n = 0;
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++n, scale /= 10)
            fraction += (text[at] - '0') * scale;
        if (n == 0)
            return false;
    }
    int offset = 0;
    if (at < text.size()) {
        if ((text[at] == 'Z' || text[at] == 'z') && at + 1 == text.size()) {
            ++at;
        } else if (text[at] == '+' || text[at] == '-') {
            const int sign = text[at] == '-' ? -1 : 1;
            int oh, om;
            if (!digits(at + 1, 2, oh))
                return false;
            size_t next = at + 3;
            if (next < text.size() && text[next] == ':')
                ++next;
            if (!digits(next, 2, om) || next + 2 != text.size() || oh > 23 || om > 59)
                return false;
            offset = sign * (oh * 3600 + om * 60);
            at = text.size();
        } else {
            return false;
        }
    }
    if (at != text.size())
        return false;
    // Days since 1970-01-01 of the civil date (proleptic Gregorian).
    const int y = Y - (M <= 2);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const double daysSince = double(era) * 146097 + doe - 719468;
    // The offset is subtracted: 12:00+02:00 has offset 7200 and gives the time of 10:00Z.
    time = daysSince * 86400 + h * 3600 + m * 60 + sec + fraction - offset;
    return true;
}

bool ReadGPX(std::string_view bytes, GPXDocument &document, std::string &error)
{
    // Cleared at the start and again on error, so a failed read never leaves a partial document.
    document = GPXDocument();
    Stream s(bytes);
    bool found = false;
    for (;;) {
        const auto t = s.next();
        if (t == QXmlStreamReader::Invalid)
            break;
        if (t == QXmlStreamReader::EndDocument)
            break;
        if (t != QXmlStreamReader::StartElement)
            continue;
        // Only the first gpx element is read; every element outside it, before or after, is passed
        // over token by token.
        if (found || !nameIs(s.name(), "gpx"))
            continue;
        found = true;
        s.children([&] {
            const std::string n = s.name();
            if (nameIs(n, "wpt")) {
                document.waypoints.emplace_back();
                readWaypoint(s, document.waypoints.back(), true);
                // Each order entry is added once its element is read, so the order follows the
                // file.
                document.order.emplace_back(GPXDocument::Waypoint, document.waypoints.size() - 1);
            } else if (nameIs(n, "rte")) {
                document.routes.emplace_back();
                GPXRoute &r = document.routes.back();
                readPath(s, r, [&](const std::string &child) {
                    if (nameIs(child, "rtept")) {
                        r.points.emplace_back();
                        readWaypoint(s, r.points.back(), false);
                    } else {
                        s.skip();
                    }
                });
                document.order.emplace_back(GPXDocument::Route, document.routes.size() - 1);
            } else if (nameIs(n, "trk")) {
                document.tracks.emplace_back();
                GPXTrack &tr = document.tracks.back();
                readPath(s, tr, [&](const std::string &child) {
                    // The points of all trkseg elements of a track go into one list.
                    if (!nameIs(child, "trkseg")) {
                        s.skip();
                        return;
                    }
                    s.children([&] {
                        if (nameIs(s.name(), "trkpt"))
                            readTrackPoint(s, tr);
                        else
                            s.skip();
                    });
                });
                document.order.emplace_back(GPXDocument::Track, document.tracks.size() - 1);
            } else {
                s.skip();
            }
        });
        if (s.failed())
            break;
    }
    if (s.failed()) {
        error = s.error;
        document = GPXDocument();
        return false;
    }
    // A well-formed file without a gpx element fails with an empty document.
    if (!found) {
        error = "no <gpx> element";
        return false;
    }
    return true;
}
