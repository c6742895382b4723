/*
 * Receives one NMEA line and publishes it to the listeners of its sentence kind. The static type
 * objects link themselves into a registry list as they are constructed. DispatchSentence then
 * skips noise, verifies the checksum and applies the connection's input filter. It takes a raw
 * copy, finds the kind and borrows a pooled sentence object, which parses the line in place and is
 * dispatched. Afterwards the raw copy goes out. Field helpers turn the split texts into times,
 * dates, angles and numbers. The registry, the pools and GetDate's one-entry cache are static
 * state shared by all callers.
 */
#include "input/NMEASentence.h"
#include "input/DataConnection.h"

#include "core/c_locale.h"
#include "core/platform_utils.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

Q_LOGGING_CATEGORY(lcNmea, "ov.nmea")

CNMEASentenceType *CNMEASentenceType::list = nullptr;

// Pushes onto the head of the list. FindType returns the first match, so of two kinds matching the
// same line, the later-constructed one wins.
CNMEASentenceType::CNMEASentenceType(CDataSource **datasource, int nameOffset, const char *n)
    : m_datasource(datasource), name_offset(nameOffset), name(n), next(list)
{
    list = this;
}

CNMEASentenceType::~CNMEASentenceType()
{
    FreePool();
    // Walks through a pointer to each link, so unlinking the head works like any other entry.
    for (CNMEASentenceType **p = &list; *p; p = &(*p)->next)
        if (*p == this) {
            *p = next;
            break;
        }
}

void CNMEASentenceType::FreePool()
{
    // Deletes only the idle objects; a sentence still held (refcount above zero) is not in the
    // pool.
    while (pool) {
        CNMEASentence *s = pool;
        pool = s->pool_next;
        delete s;
    }
}

bool CNMEASentenceType::Matches(const char *line) const
{
    // The name offset never reaches past a terminator that came earlier.
    for (int i = 0; i < name_offset; ++i)
        if (!line[i])
            return false;
    // Example: offset 3 and name "RMC" match "$GPRMC,...". A shorter line fails at its terminator,
    // because 0 never equals a name character.
    const char *p = line + name_offset;
    for (const char *n = name; *n; ++n, ++p)
        if (*p != *n)
            return false;
    return true;
}

CNMEASentenceType *CNMEASentenceType::FindType(const char *line)
{
    for (CNMEASentenceType *t = list; t; t = t->next)
        if (t->Matches(line))
            return t;
    return nullptr;
}

CNMEASentence *CNMEASentenceType::GetInstance()
{
    // Pops the head and clears its link, so the object returns to the pool with no stale chain.
    if (CNMEASentence *s = pool) {
        pool = s->pool_next;
        s->pool_next = nullptr;
        return s;
    }
    return NewInstance();
}

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0; // lower case and anything else count as 0
}

const char kHex[] = "0123456789ABCDEF";

} // namespace

bool CNMEASentence::check_checksum(const char *line)
{
    unsigned sum = 0;
    const char *p = line + 1;
    // XOR of every byte after the leading "$" or "!" up to the "*". Example: "$A*41" gives 0x41 =
    // 4*16+1, so it passes.
    for (; *p && *p != '*'; ++p)
        sum ^= static_cast<unsigned char>(*p);
    // A line without "*" has no checksum and is refused.
    if (*p != '*')
        return false;
    const int hi = hexDigit(p[1]);
    // A "*" at the very end gives hi and lo 0, so only a sum of 0 passes. Lower-case digits count
    // as 0, so "*4a" is compared with 0x40. Anything after the two digits is ignored.
    const int lo = p[1] ? hexDigit(p[2]) : 0;
    return sum == unsigned(hi * 16 + lo);
}

void CNMEASentence::compute_checksum(char *line)
{
    unsigned sum = 0;
    // Example: "$A" becomes "$A*41". The caller's buffer must have room for four more bytes after
    // the text.
    char *p = line + (line[0] ? 1 : 0);
    for (; *p; ++p)
        sum ^= static_cast<unsigned char>(*p);
    p[0] = '*';
    p[1] = kHex[(sum >> 4) & 15];
    p[2] = kHex[sum & 15];
    p[3] = 0;
}

// Example with n = 5 and "$X,1,,2*3F": the fields are "$X", "1", "", "2" and "". The first field
// keeps the leading "$" and talker.
void CNMEASentence::SplitArgs(char *line, int n, char **fields)
{
    char *p = line;
    for (int i = 0; i < n; ++i) {
        fields[i] = p;
        while (*p && *p != ',' && *p != '*')
            ++p;
        // When n fields are used up, the last one ends at its comma and the rest of the line is
        // ignored.
        if (*p == ',')
            *p++ = 0;
        else if (*p == '*')
            *p = 0; // stays: every later field is empty
    }
}

double CNMEASentence::GetUTC(const char *field)
{
    if (!field[0])
        return 0;
    // A non-digit counts as 0 here rather than refusing the field.
    auto two = [](const char *s) {
        return (std::isdigit(static_cast<unsigned char>(s[0])) ? s[0] - '0' : 0) * 10 +
               (std::isdigit(static_cast<unsigned char>(s[1])) ? s[1] - '0' : 0);
    };
    if (std::strlen(field) < 4)
        return 0;
    // Example: "123456.5" gives 12*3600 + 34*60 + 56.5 = 45296.5.
    return two(field) * 3600.0 + two(field + 2) * 60.0 + c_strtod(field + 4);
}

double CNMEASentence::GetDate(const char *field)
{
    // One-entry cache keyed by the field's numeric value. A repeated date skips getStartOfDayUTC;
    // refused dates are not cached.
    static long saved_key = -1;
    static double saved_val = 0;
    if (!field[0] || std::strlen(field) < 6)
        return 0;
    for (int i = 0; field[i]; ++i)
        if (!std::isdigit(static_cast<unsigned char>(field[i])))
            return 0;
    char *end = nullptr;
    const long key = std::strtol(field, &end, 10);
    if (key == saved_key)
        return saved_val;
    const int day = (field[0] - '0') * 10 + (field[1] - '0');
    const int month = (field[2] - '0') * 10 + (field[3] - '0');
    int year = int(std::strtol(field + 4, nullptr, 10));
    // Years 0..99 gain 2000 and 100..199 gain 1900; larger values stand as written.
    if (year <= 99)
        year += 2000;
    else if (year < 200)
        year += 1900;
    if (day < 1 || day > 31 || month < 1 || month > 12 || year > 9999)
        return 0;
    saved_key = key;
    saved_val = getStartOfDayUTC(year, month, day);
    return saved_val;
}

namespace {

// "ddmm.mmm" (degreeDigits 2) or "dddmm.mmm" (3) and a hemisphere letter.
double angle(char **fields, int degreeDigits, char positive, char negative)
{
    const char *f = fields[0];
    const char *h = fields[1];
    const size_t len = std::strlen(f);
    // Example: "4807.038" with "N": the point is at index 4, degrees are 48, minutes are 7.038,
    // and the result is 48 + 7.038/60 = 48.1173. The point is required, decimals are not.
    if (len < size_t(degreeDigits + 3) || f[degreeDigits + 2] != '.')
        return NAN;
    for (int i = 0; i < degreeDigits + 2; ++i)
        if (!std::isdigit(static_cast<unsigned char>(f[i])))
            return NAN;
    for (const char *p = f + degreeDigits + 3; *p; ++p)
        if (!std::isdigit(static_cast<unsigned char>(*p)))
            return NAN;
    // The hemisphere must be exactly one of the two letters.
    if ((h[0] != positive && h[0] != negative) || h[1])
        return NAN;
    double degrees = 0;
    for (int i = 0; i < degreeDigits; ++i)
        degrees = degrees * 10 + (f[i] - '0');
    const double minutes = c_strtod(f + degreeDigits);
    if (minutes >= 60)
        return NAN;
    const double value = degrees + minutes / 60.0;
    if (value > (degreeDigits == 2 ? 90 : 180))
        return NAN;
    return h[0] == negative ? -value : value;
}

} // namespace

double CNMEASentence::GetLat(char **fields) { return angle(fields, 2, 'N', 'S'); }
double CNMEASentence::GetLon(char **fields) { return angle(fields, 3, 'E', 'W'); }

bool CNMEASentence::GetFloat(const char *field, float &value)
{
    if (!field[0])
        return false;
    char *end = nullptr;
    const double v = c_strtod(field, &end);
    // Only checks that some characters were read, so text after the number ("12.5x") is ignored.
    // Infinite and NaN results are refused.
    if (end == field || !std::isfinite(v))
        return false;
    value = float(v);
    return true;
}

bool CNMEASentence::GetInt(const char *field, int &value)
{
    if (!field[0])
        return false;
    char *end = nullptr;
    const long v = std::strtol(field, &end, 10);
    // The bounds refuse values outside ±0x7fffffff, including the most negative int.
    if (end == field || v > 0x7fffffff || v < -0x7fffffff)
        return false;
    value = int(v);
    return true;
}

bool CNMEA_Raw::Init(const char *line)
{
    const size_t len = std::strlen(line);
    // 197 characters, CR, LF and NUL fill the 200-byte buffer exactly.
    if (len > size_t(kMaxLine)) {
        text[0] = 0;
        return false;
    }
    std::memcpy(text, line, len);
    text[len] = '\r';
    text[len + 1] = '\n';
    text[len + 2] = 0;
    return true;
}

void CNMEA_Raw::AddChecksumAndDispatch()
{
    const size_t len = strnlen(text, sizeof text);
    // 194 characters plus "*hh" and CR LF also fill the 200 bytes.
    if (len > size_t(kMaxComposed))
        return;
    CNMEASentence::compute_checksum(text);
    std::strcat(text, "\r\n");
    Listener<CNMEA_Raw>::Publish(*this);
}

void CNMEA_rule::init(const char *t)
{
    accept = false;
    pattern[0] = 0;
    while (*t && std::isspace(static_cast<unsigned char>(*t)))
        ++t;
    accept = *t == 'A' || *t == 'a';
    while (*t && !std::isspace(static_cast<unsigned char>(*t)))
        ++t;
    while (*t && std::isspace(static_cast<unsigned char>(*t)))
        ++t;
    int n = 0;
    // The pattern is the second word, cut at six characters or at "*".
    while (n < 6 && t[n] && t[n] != '*') {
        pattern[n] = t[n];
        ++n;
    }
    pattern[n] = 0;
}

void CNMEA_rule::apply(const char *line, bool &verdict) const
{
    // A rule whose verdict already stands cannot change anything, so it is skipped.
    if (accept == verdict || !line[0])
        return;
    const char *l = line + 1;
    // Compared from the character after "$" or "!". A shorter pattern matches as a prefix, an
    // empty one matches every line, and a line ending first does not match.
    for (const char *p = pattern; *p; ++p, ++l) {
        if (!*l)
            return;
        if (*p != '?' && *p != *l)
            return;
    }
    verdict = accept;
}

void CNMEA_filter::add(const char *text)
{
    CNMEA_rule rule;
    rule.init(text);
    push_back(rule);
}

void CNMEA_filter::apply(const char *line, bool &verdict) const
{
    // Rules run in order and each match overwrites the verdict, so the last matching rule decides.
    for (const CNMEA_rule &rule : *this)
        rule.apply(line, verdict);
}

bool CNMEASentence::DispatchSentence(char *line, CDataConnection *source)
{
    // Whatever stands before the first "$" or "!" is dropped; a line without either is refused.
    while (*line && *line != '$' && *line != '!')
        ++line;
    if (!*line)
        return false;
    if (!check_checksum(line)) {
        qCDebug(lcNmea) << "checksum failed:" << line;
        return false;
    }
    if (source) {
        // The verdict starts as accepted, so a connection without rules passes everything. Lines
        // with no source are not filtered.
        bool verdict = true;
        source->input_filter.apply(line, verdict);
        if (!verdict)
            return false;
    }

    CNMEA_Raw raw;
    // The raw copy is taken before parsing because Init cuts the line in place. It is only marked
    // for sending when raw-line listeners exist, a source is given and the line fits.
    if (Listener<CNMEA_Raw>::pDatasource && source && raw.Init(line))
        raw.source_connection = source;

    bool parsed = false;
    bool listened = false;
    // Only kinds with a listener are parsed at all.
    if (CNMEASentenceType *type = CNMEASentenceType::FindType(line); type && type->datasource()) {
        listened = true;
        CNMEASentence *s = type->GetInstance();
        // The reference held around the dispatch keeps the object out of the pool. A listener that
        // raises refcount keeps it out until it lets go.
        ++s->refcount;
        s->source_connection = source;
        parsed = s->Init(line);
        // The data source is read again through m_datasource after parsing.
        if (parsed && type->datasource())
            type->datasource()->Dispatch(s);
        if (--s->refcount == 0) {
            s->pool_next = type->pool;
            type->pool = s;
        }
    }

    // Once the raw copy went out, the answer is true whatever the parser said.
    if (raw.source_connection && Listener<CNMEA_Raw>::pDatasource) {
        Listener<CNMEA_Raw>::pDatasource->Dispatch(&raw);
        return true;
    }
    return listened && parsed;
}

// The built-in kinds live in files of their own; naming them here keeps
// their registrations in every program that dispatches sentences.
#include "input/NMEA_GPS.h"
#include "input/NMEA_Instruments.h"
#include "input/NMEA_AIS.h"
#include "input/NMEA_DSC.h"
#include "input/UserNotificationManager.h"
#include "input/NMEA_POVI_Start.h"
// The extern declaration gives the const array external linkage, which a namespace-scope const
// would otherwise lack.
extern CNMEASentenceType *const kBuiltinSentenceKinds[];
CNMEASentenceType *const kBuiltinSentenceKinds[] = {
    &CNMEA_GPS::RMC::type,         &CNMEA_GPS::GGA::type,         &CNMEA_GPS::VTG::type,
    &CNMEA_GPS::GSA::type,         &CNMEA_GPS::GSV::type,         &CNMEA_Instruments::MWV::type,
    &CNMEA_Instruments::MWD::type, &CNMEA_Instruments::VHW::type, &CNMEA_Instruments::HDG::type,
    &CNMEA_Instruments::DPT::type, &CNMEA_Instruments::DBT::type, &CNMEA_Instruments::MTW::type,
    &CNMEA_Instruments::RSA::type, &CNMEA_Instruments::RPM::type, &CNMEA_Instruments::XDR::type,
    &CNEMA_AIS::VDM::type,         &CNEMA_AIS::VDO::type,         &CNMEA_DSC::DSC::type,
    &CNMEA_DSC::DSE::type,         &NMEA_POVI::AcknowledgeNotifications::type,
    &NMEA_POVI::SetStartTimer::type, &NMEA_POVI::SetStartLine::type,
};
