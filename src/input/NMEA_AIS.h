#pragma once
// AIS radio messages carried in "!AIVDM" (other stations) and "!AIVDO" (the
// own transponder): fragments are assembled per sentence kind, radio
// channel and sequential message id, so that interleaved multi-fragment
// messages and single-fragment messages between them stay apart; the
// six-bit payload is de-armoured and the message types the target manager
// uses are decoded. A message shorter than its type's layout is dropped.
// Decoded values are stored as the message says (91/181 positions, heading
// 511, course 3600); the listener judges them.
// GUI thread only (pooled objects and the shared assembly slots).
#include "input/NMEASentence.h"

#include <cstdint>

namespace CNEMA_AIS {

class CAIS_Sentence : public CNMEASentence
{
public:
    // The assembled payload: at most 996 bits, most significant bit first.
    struct Payload
    {
        static constexpr int kMaxBits = 996;
        uint32_t bitstream[32] = {};
        int bit_count = 0;

        void clear();
        void append_sixbits(int value);
        unsigned fetch_bits(int &position, int count) const;
        int fetch_bits_signed(int &position, int count) const;
        // bits / 6 characters (rounded up) of six-bit text, ended by the
        // first "@", trailing spaces removed. `out` holds at least bits / 6
        // + 2 characters.
        void fetch_string(char *out, int &position, int bits) const;
    };

    explicit CAIS_Sentence(CNMEASentenceType *t) : CNMEASentence(t) {}

    // !AIVDM,2,1,6,A,53@o0E000001Q0CG37U8u<Tp4q@D0...,0*63 — 1 fragment
    // count, 2 fragment number, 3 sequential id, 4 channel, 5 payload,
    // 6 fill bits (not read).
    bool Init(char *line) override;

    // Decodes a whole message; false (fields partly written) when the type
    // is one we read and the payload is shorter than its layout.
    bool Decode(const Payload &payload);

    // Six-bit value of an armoured character; -1 outside the armour set.
    static int decode_sixbit(int character);
    // The ship type in words ("Sailing", "Cargo ship:Haz A", "Type 255").
    static void decode_type(unsigned char shipType, char (&out)[25]);

    // Assembly state of every kind; for tests and a fresh connection.
    static void ResetAssembly();

    // Every message.
    char channel = 0;
    uint8_t message_type = 0; // 0: a fragment that completes nothing
    uint32_t mmsi = 0;
    char type_text[25] = {};

    // Positions (1, 2, 3, 4, 9, 11, 18, 19, 21), degrees.
    double latitude = 0;
    double longitude = 0;

    // 1, 2, 3 (and 9, 18, 19 for speed, course, heading, time stamp).
    uint8_t nav_status = 0;
    float rate_of_turn = 0; // degrees per minute
    bool rate_of_turn_valid = false;
    float speed = 0;        // knots
    float course = 0;       // degrees; 360 and above: not available
    float heading = 511;    // degrees; 511: not available
    uint8_t time_stamp = 60; // second of the minute; 60 and above: none

    // 4, 11.
    uint16_t year = 0;
    uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;

    // 5, 19, 24.
    uint32_t imo = 0;
    char callsign[8] = {};
    char name[35] = {}; // 20 characters, 34 with an aid's name extension
    uint8_t ship_type = 0;
    uint16_t to_bow = 0, to_stern = 0;
    uint8_t to_port = 0, to_starboard = 0;
    uint8_t eta_month = 0, eta_day = 0, eta_hour = 0, eta_minute = 0;
    float draught = 0; // metres
    char destination[21] = {};

    // 9.
    uint16_t altitude = 0;

    // 21.
    uint8_t aid_type = 0;
    uint16_t size = 0;

    // 24.
    int part_number = 0;
    char vendor_id[8] = {};

protected:
    // 0 for VDM, 1 for VDO: fragments of the two kinds never mix.
    virtual int kind() const = 0;
};

// Messages received from other stations.
class VDM : public CAIS_Sentence
{
public:
    class Type : public CNMEASentenceType
    {
    public:
        Type(int offset, const char *n) : CNMEASentenceType(&Listener<VDM>::pDatasource, offset, n) {}
        CNMEASentence *NewInstance() override { return new VDM(this); }
    };
    static Type type;
    explicit VDM(CNMEASentenceType *t) : CAIS_Sentence(t) {}

protected:
    int kind() const override { return 0; }
};

// The own transponder's messages.
class VDO : public CAIS_Sentence
{
public:
    class Type : public CNMEASentenceType
    {
    public:
        Type(int offset, const char *n) : CNMEASentenceType(&Listener<VDO>::pDatasource, offset, n) {}
        CNMEASentence *NewInstance() override { return new VDO(this); }
    };
    static Type type;
    explicit VDO(CNMEASentenceType *t) : CAIS_Sentence(t) {}

protected:
    int kind() const override { return 1; }
};

} // namespace CNEMA_AIS
