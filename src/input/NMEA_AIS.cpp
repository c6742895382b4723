/*
 * Decodes AIS VDM and VDO sentences. The payload characters are de-armoured into six-bit values
 * and packed most significant bit first into a stream of at most 1024 bits. Fragments of a
 * multi-sentence message are gathered in one of eight file-level assembly slots, keyed by kind(),
 * channel and sequence id. The finished stream goes to a table of message layouts that fill the
 * sentence's fields. The slots and their clock are shared by every VDM and VDO object;
 * ResetAssembly drops every half-built message. A message type missing from the table is accepted
 * with only its type and MMSI.
 */
#include "input/NMEA_AIS.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace CNEMA_AIS {

// Name offset 3: the name is matched after three characters, as in "!AIVDM".
VDM::Type VDM::type(3, "VDM");
VDO::Type VDO::type(3, "VDO");

// ---- bits ----------------------------------------------------------------

void CAIS_Sentence::Payload::clear()
{
    std::memset(bitstream, 0, sizeof bitstream);
    bit_count = 0;
}

void CAIS_Sentence::Payload::append_sixbits(int value)
{
    // Full stream: further characters are dropped without notice.
    if (bit_count > kMaxBits - 5)
        return;
    // The six bits in a 64-bit window over this word and the next.
    const int word = bit_count >> 5;
    // Example: at bit_count 30 the value is shifted left by 28. Two bits land at the bottom of
    // word 0 and four at the top of word 1.
    const uint64_t window = uint64_t(value & 63) << (58 - (bit_count & 31));
    bitstream[word] |= uint32_t(window >> 32);
    if (word + 1 < 32)
        bitstream[word + 1] |= uint32_t(window);
    bit_count += 6;
}

unsigned CAIS_Sentence::Payload::fetch_bits(int &position, int count) const
{
    const int p = position;
    position += count;
    if (count <= 0)
        return 0;
    // Reads crossing the 1024-bit end, reaching before 0 or wider than 32 bits take the bit-by-bit
    // path. Bits outside the stream read as 0 there.
    if (p < 0 || count > 32 || p + count > 1024) {
        unsigned v = 0;
        for (int i = p; i < p + count; ++i)
            v = (v << 1) | ((i >= 0 && i < 1024 && (bitstream[i >> 5] & (0x80000000u >> (i & 31)))) ? 1 : 0);
        return v;
    }
    const int word = p >> 5;
    const uint64_t window = (uint64_t(bitstream[word]) << 32) | (word + 1 < 32 ? bitstream[word + 1] : 0u);
    // Drops the bits before p, then keeps the top count bits of the 64-bit window.
    return unsigned((window << (p & 31)) >> (64 - count));
}

int CAIS_Sentence::Payload::fetch_bits_signed(int &position, int count) const
{
    const unsigned v = fetch_bits(position, count);
    // Two's complement: an 8-bit 240 has its top bit set and reads 240 - 256 = -16.
    if (count > 0 && count < 32 && (v & (1u << (count - 1))))
        return int(v) - int(1u << count);
    return int(v);
}

void CAIS_Sentence::Payload::fetch_string(char *out, int &position, int bits) const
{
    int n = 0;
    if (bits > 0)
        for (int left = bits; left > 0; left -= 6) {
            const int v = int(fetch_bits(position, left < 6 ? left : 6));
            // Values 0..31 become 64..95 ("@", letters and a few signs), and 32..63 stay as space,
            // digits and signs.
            out[n++] = char(v < 32 ? v + 64 : v);
        }
    // "@" ends a text: what follows it is padding, not characters.
    for (int i = 0; i < n; ++i)
        if (out[i] == '@')
            n = i;
    // Trailing spaces are trimmed as well.
    while (n > 0 && (out[n - 1] == ' ' || out[n - 1] == '@'))
        --n;
    out[n] = 0;
}

int CAIS_Sentence::decode_sixbit(int c)
{
    // Only 48..87 and 96..119 are payload characters. Examples: "0" (48) gives (48+16)&63 = 0, "W"
    // (87) gives 39, "`" (96) gives (96+8)&63 = 40, and "w" (119) gives 63.
    if (c < 48 || c > 119 || (c > 87 && c < 96))
        return -1;
    return c < 89 ? (c + 16) & 63 : (c + 8) & 63;
}

void CAIS_Sentence::decode_type(unsigned char t, char (&out)[25])
{
    static const char *const type3s[] = {"Fishing", "Towing",   "Big Towing", "Dredging", "Diving",
                                         "Military", "Sailing", "Pleasure craft", "Type 38", "Type 39"};
    static const char *const type5s[] = {"Pilot",          "Search and rescue", "Tug",     "Tender",
                                         "Anti-pollution", "Law enforcement",   "Type 56", "Type 57",
                                         "Medical",        "Type 59"};
    static const char *const type_first[] = {"Unknown", "1", "WIG", "", "HSC", "", "Passenger ship",
                                             "Cargo ship", "Tanker", "Ship"};
    static const char *const type_second[] = {"", ":Haz A", ":Haz B", ":Haz C", ":Haz D", "", "", "", "", ""};
    // Example: 71 reads "Cargo ship:Haz A" from both tables, 35 reads "Military", and 120 reads
    // "Type 120".
    if (t >= 100)
        std::snprintf(out, sizeof out, "Type %d", int(t));
    else if (t >= 30 && t <= 39)
        std::snprintf(out, sizeof out, "%s", type3s[t - 30]);
    else if (t >= 50 && t <= 59)
        std::snprintf(out, sizeof out, "%s", type5s[t - 50]);
    else
        std::snprintf(out, sizeof out, "%s%s", type_first[t / 10], type_second[t % 10]);
}

// ---- decoding ------------------------------------------------------------

namespace {

using Payload = CAIS_Sentence::Payload;

// 0.1 kn steps; a value above 100 kn (1023 is "not available") reads 0.
float tenthKnots(unsigned raw)
{
    const float v = float(raw) * 0.1f;
    // Example: a raw 123 gives 12.3; 1023 gives 102.3 and so reads 0.
    return v > 100 ? 0 : v;
}

void readPosition(CAIS_Sentence &m, const Payload &p, int &pos)
{
    // Each coordinate is the signed raw count divided by 600000.
    m.longitude = p.fetch_bits_signed(pos, 28) / 600000.0;
    m.latitude = p.fetch_bits_signed(pos, 27) / 600000.0;
}

void readDimensions(CAIS_Sentence &m, const Payload &p, int &pos)
{
    m.to_bow = uint16_t(p.fetch_bits(pos, 9));
    m.to_stern = uint16_t(p.fetch_bits(pos, 9));
    m.to_port = uint8_t(p.fetch_bits(pos, 6));
    m.to_starboard = uint8_t(p.fetch_bits(pos, 6));
}

// Class A position report.
bool readClassA(CAIS_Sentence &m, const Payload &p, int &pos)
{
    m.nav_status = uint8_t(p.fetch_bits(pos, 4));
    const int r = p.fetch_bits_signed(pos, 8);
    // The raw signed value is divided by 4.733 and squared, and the sign is put back. A square of
    // 720 or more is marked not valid and reads 0.
    const float rot = (r / 4.733f) * (r / 4.733f);
    m.rate_of_turn_valid = rot < 720;
    m.rate_of_turn = m.rate_of_turn_valid ? (r < 0 ? -rot : rot) : 0;
    m.speed = tenthKnots(p.fetch_bits(pos, 10));
    // Fields skipped with pos += keep the bit position in step with the layout.
    pos += 1; // accuracy
    readPosition(m, p, pos);
    m.course = float(p.fetch_bits(pos, 12)) * 0.1f;
    m.heading = float(p.fetch_bits(pos, 9));
    m.time_stamp = uint8_t(p.fetch_bits(pos, 6));
    return true;
}

// Base station and UTC report.
bool readBaseStation(CAIS_Sentence &m, const Payload &p, int &pos)
{
    m.year = uint16_t(p.fetch_bits(pos, 14));
    m.month = uint8_t(p.fetch_bits(pos, 4));
    m.day = uint8_t(p.fetch_bits(pos, 5));
    m.hour = uint8_t(p.fetch_bits(pos, 5));
    m.minute = uint8_t(p.fetch_bits(pos, 6));
    m.second = uint8_t(p.fetch_bits(pos, 6));
    pos += 1;
    readPosition(m, p, pos);
    return true;
}

// Static and voyage data.
bool readStatic(CAIS_Sentence &m, const Payload &p, int &pos)
{
    pos += 2; // AIS version
    m.imo = p.fetch_bits(pos, 30);
    // The 42- and 120-bit fields hold 7 and 20 characters.
    p.fetch_string(m.callsign, pos, 42);
    p.fetch_string(m.name, pos, 120);
    m.ship_type = uint8_t(p.fetch_bits(pos, 8));
    readDimensions(m, p, pos);
    pos += 4; // fix type
    m.eta_month = uint8_t(p.fetch_bits(pos, 4));
    m.eta_day = uint8_t(p.fetch_bits(pos, 5));
    m.eta_hour = uint8_t(p.fetch_bits(pos, 5));
    m.eta_minute = uint8_t(p.fetch_bits(pos, 6));
    m.draught = float(p.fetch_bits(pos, 8)) * 0.1f;
    p.fetch_string(m.destination, pos, 120);
    CAIS_Sentence::decode_type(m.ship_type, m.type_text);
    return true;
}

// SAR aircraft.
bool readAircraft(CAIS_Sentence &m, const Payload &p, int &pos)
{
    m.altitude = uint16_t(p.fetch_bits(pos, 12));
    m.speed = float(p.fetch_bits(pos, 10));
    pos += 1;
    readPosition(m, p, pos);
    m.course = float(p.fetch_bits(pos, 12)) * 0.1f;
    m.time_stamp = uint8_t(p.fetch_bits(pos, 6));
    return true;
}

// Class B position report.
bool readClassB(CAIS_Sentence &m, const Payload &p, int &pos)
{
    pos += 8;
    m.speed = tenthKnots(p.fetch_bits(pos, 10));
    pos += 1;
    readPosition(m, p, pos);
    m.course = float(p.fetch_bits(pos, 12)) * 0.1f;
    m.heading = float(p.fetch_bits(pos, 9));
    m.time_stamp = uint8_t(p.fetch_bits(pos, 6));
    return true;
}

// Extended class B report: the position, then name, type and size.
bool readClassBExtended(CAIS_Sentence &m, const Payload &p, int &pos)
{
    // The extended report starts with the same layout as the class B report.
    readClassB(m, p, pos);
    pos += 4;
    p.fetch_string(m.name, pos, 120);
    m.ship_type = uint8_t(p.fetch_bits(pos, 8));
    readDimensions(m, p, pos);
    CAIS_Sentence::decode_type(m.ship_type, m.type_text);
    return true;
}

// Aid to navigation.
bool readAid(CAIS_Sentence &m, const Payload &p, int &pos)
{
    m.aid_type = uint8_t(p.fetch_bits(pos, 5));
    p.fetch_string(m.name, pos, 120);
    pos += 1;
    readPosition(m, p, pos);
    pos += 9; // to bow
    m.size = uint16_t(p.fetch_bits(pos, 9));
    // A name longer than 20 characters goes on after the fixed fields.
    if (std::strlen(m.name) == 20 && p.bit_count >= 278) {
        int at = 272;
        const int chars = std::min((p.bit_count - 272) / 6, 14);
        p.fetch_string(m.name + 20, at, chars * 6);
    }
    return true;
}

// Class B static data, part A (name) or part B (type, vendor, call sign, size).
bool readClassBStatic(CAIS_Sentence &m, const Payload &p, int &pos)
{
    m.part_number = int(p.fetch_bits(pos, 2));
    if (m.part_number == 0) {
        // Part A needs 160 bits: the 40-bit header (6 type, 2 repeat, 30 MMSI, 2 part) and 120
        // name bits.
        if (p.bit_count < 160)
            return false;
        p.fetch_string(m.name, pos, 120);
        return true;
    }
    // Part B needs 162 bits: 40 header, 8 type, 42 vendor, 42 call sign and 30 dimension bits.
    if (p.bit_count < 162)
        return false;
    m.ship_type = uint8_t(p.fetch_bits(pos, 8));
    p.fetch_string(m.vendor_id, pos, 42);
    p.fetch_string(m.callsign, pos, 42);
    readDimensions(m, p, pos);
    CAIS_Sentence::decode_type(m.ship_type, m.type_text);
    return true;
}

struct MessageKind
{
    int type;
    // Message 24 lists 40: its readers check the length of each part themselves.
    int min_bits; // bits the layout reads (position reports: 163, the shortest the standard allows)
    bool (*read)(CAIS_Sentence &, const Payload &, int &);
};

// !AIVDM,1,1,,B,13F?Vv700<DJuLEtvep`iToV0<00,0*78 — type 1 from MMSI 224651000.
const MessageKind kMessageKinds[] = {
    {1, 163, readClassA},       {2, 163, readClassA},          {3, 163, readClassA},
    {4, 134, readBaseStation},  {5, 422, readStatic},          {9, 134, readAircraft},
    {11, 134, readBaseStation}, {18, 139, readClassB},         {19, 301, readClassBExtended},
    {21, 237, readAid},         {24, 40, readClassBStatic},
};

// ---- assembly ------------------------------------------------------------

// A multi-fragment message being put together.
struct Slot
{
    bool used = false;
    int kind = 0;
    char channel = 0;
    char sequence[4] = {};
    int count = 0;
    int last = 0;
    unsigned stamp = 0;
    Payload payload;
};

// Eight messages can be in assembly at once. g_clock stamps each slot at its latest fragment, so
// the oldest is found for reuse.
Slot g_slots[8];
unsigned g_clock = 0;

bool sameKey(const Slot &s, int kind, char channel, const char *sequence)
{
    // The stored sequence id holds at most three characters, matching the limit Init puts on the
    // field.
    return s.used && s.kind == kind && s.channel == channel && std::strncmp(s.sequence, sequence, 3) == 0;
}

// A fragment count or number: one digit 1..9.
int fragmentDigit(const char *field)
{
    // Example: "3" gives 3, while "0", "10" and an empty field give 0, which Init refuses.
    return field[0] >= '1' && field[0] <= '9' && !field[1] ? field[0] - '0' : 0;
}

bool appendArmoured(Payload &p, const char *text)
{
    for (const char *c = text; *c; ++c) {
        const int v = CAIS_Sentence::decode_sixbit(static_cast<unsigned char>(*c));
        // One character outside the armour refuses the whole payload.
        if (v < 0)
            return false;
        p.append_sixbits(v);
    }
    return true;
}

} // namespace

void CAIS_Sentence::ResetAssembly()
{
    for (Slot &s : g_slots)
        s.used = false;
}

bool CAIS_Sentence::Decode(const Payload &p)
{
    int pos = 0;
    // The header, 6 type, 2 repeat and 30 MMSI bits, is read before the type picks a layout.
    message_type = uint8_t(p.fetch_bits(pos, 6));
    pos += 2; // repeat indicator
    mmsi = p.fetch_bits(pos, 30);
    // Cleared so a message without a ship type leaves no text from the object's earlier use.
    type_text[0] = 0;
    for (const MessageKind &k : kMessageKinds)
        if (k.type == message_type) {
            // A layout runs only when the stream holds at least its min_bits; a reader may still
            // refuse a shorter part.
            if (p.bit_count < k.min_bits || !k.read(*this, p, pos)) {
                qCDebug(lcNmea) << "AIS message type" << message_type << "too short:" << p.bit_count << "bits";
                return false;
            }
            return true;
        }
    return true;
}

bool CAIS_Sentence::Init(char *line)
{
    char *f[7];
    SplitArgs(line, 7, f);
    // f[1] is the fragment count, f[2] this fragment's number, f[3] the sequence id, f[4] the
    // channel and f[5] the payload.
    const int count = fragmentDigit(f[1]);
    const int number = fragmentDigit(f[2]);
    if (!count || !number || number > count || std::strlen(f[3]) > 3) {
        qCDebug(lcNmea) << "AIS fragment fields refused:" << f[1] << f[2] << f[3];
        return false;
    }
    channel = f[4][0];
    // Set to 0 first, so a fragment that is not the last is published with type 0.
    message_type = 0;

    if (count == 1) {
        Payload p;
        if (!appendArmoured(p, f[5])) {
            qCDebug(lcNmea) << "AIS payload with a character outside the armour";
            return false;
        }
        return Decode(p);
    }

    const int k = kind();
    Slot *slot = nullptr;
    // Without a break, the last matching slot is taken.
    for (Slot &s : g_slots)
        if (sameKey(s, k, channel, f[3]))
            slot = &s;
    if (number == 1) {
        // A new message takes an unused slot, or else the one with the oldest stamp, dropping what
        // was being assembled there.
        if (!slot) {
            slot = &g_slots[0];
            for (Slot &s : g_slots)
                if (!s.used || (slot->used && s.stamp < slot->stamp))
                    slot = &s;
        }
        slot->used = true;
        slot->kind = k;
        slot->channel = channel;
        std::strncpy(slot->sequence, f[3], 3);
        slot->sequence[3] = 0;
        slot->count = count;
        slot->last = 0;
        slot->payload.clear();
    } else if (!slot || slot->last + 1 != number || slot->count != count) {
        qCDebug(lcNmea) << "AIS fragment" << number << "of" << count << "out of sequence, dropped";
        return false;
    }
    slot->stamp = ++g_clock;
    slot->last = number;
    if (!appendArmoured(slot->payload, f[5])) {
        qCDebug(lcNmea) << "AIS payload with a character outside the armour";
        // The slot is freed so a broken message cannot be completed by its later fragments.
        slot->used = false;
        return false;
    }
    if (number != count)
        return true; // published as type 0: listeners pass over it
    // Freed before decoding; the message is decoded only from the payload assembled in this slot.
    slot->used = false;
    return Decode(slot->payload);
}

} // namespace CNEMA_AIS
