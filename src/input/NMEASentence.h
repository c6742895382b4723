#pragma once
// The NMEA 0183 sentence framework: checksum, the accept/reject filters of a
// connection, the registry of sentence kinds with their object pools, and
// the dispatch of one received line to the listeners of its kind on the
// data bus, followed by a raw copy for the connections' NMEA output.
// Parsing is in place and pure: Init reads the line into plain fields and
// says whether the sentence is to be published; listeners decide the rest.
// GUI thread only (the pools, the registry and the cached date are shared
// without locks).
#include "core/DataSource.h"

#include <QLoggingCategory>

#include <cstdint>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcNmea)

class CDataConnection;
class CNMEASentence;

// The registry entry and object pool of one sentence kind.
class CNMEASentenceType
{
public:
    CNMEASentenceType(CDataSource **datasource, int nameOffset, const char *name);
    virtual ~CNMEASentenceType();
    CNMEASentenceType(const CNMEASentenceType &) = delete;
    CNMEASentenceType &operator=(const CNMEASentenceType &) = delete;

    virtual CNMEASentence *NewInstance() = 0;

    // The first registered kind whose name stands in `line` at its offset.
    static CNMEASentenceType *FindType(const char *line);
    bool Matches(const char *line) const;
    // The head of the pool, or a new object when the pool is empty.
    CNMEASentence *GetInstance();
    void FreePool();

    CDataSource *datasource() const { return *m_datasource; }

    CDataSource **m_datasource;
    int name_offset;
    const char *name;
    CNMEASentence *pool = nullptr;
    CNMEASentenceType *next = nullptr;

    static CNMEASentenceType *list;
};

// Base of every parsed sentence.
class CNMEASentence
{
public:
    explicit CNMEASentence(CNMEASentenceType *type) : sentence_type(type) {}
    virtual ~CNMEASentence() = default;
    CNMEASentence(const CNMEASentence &) = delete;
    CNMEASentence &operator=(const CNMEASentence &) = delete;

    // Parses `line` in place; true when the sentence is to be published.
    virtual bool Init(char *line) = 0;

    // Checks, filters, parses and publishes one received line (zero-ended,
    // without CR LF; changed in place). True when its raw copy went out, else
    // the parser's answer when somebody listened to its kind.
    static bool DispatchSentence(char *line, CDataConnection *source);

    // Cuts `line` into n fields at "," (a "*" ends the last one); missing
    // fields are empty texts.
    static void SplitArgs(char *line, int n, char **fields);

    // Seconds of the day of "hhmmss.ss"; 0 for an empty field.
    static double GetUTC(const char *field);
    // Seconds since 1970 of "ddmmyy" at 00:00 UTC; 0 for an empty field.
    static double GetDate(const char *field);
    // Degrees from "ddmm.mmm" and "N"/"S" (fields[0], fields[1]); NaN when
    // the position is absent or malformed, so that it is never taken for 0°.
    static double GetLat(char **fields);
    static double GetLon(char **fields);
    // Numbers of a field: false, leaving `value` alone, for an empty or
    // non-numeric field.
    static bool GetFloat(const char *field, float &value);
    static bool GetInt(const char *field, int &value);

    static bool check_checksum(const char *line);
    // Appends "*" and the checksum of everything after the first character.
    static void compute_checksum(char *line);

    CDataConnection *source_connection = nullptr;
    CNMEASentenceType *sentence_type;
    CNMEASentence *pool_next = nullptr;
    int refcount = 0;
};

// One whole NMEA line with its CR LF, as it goes to the connections' output.
class CNMEA_Raw
{
public:
    static constexpr int kBufferSize = 200;
    static constexpr int kMaxLine = 197;     // characters before CR LF
    static constexpr int kMaxComposed = 194; // characters before "*hh"

    // Copies a received line and appends CR LF; false (and an empty text)
    // for a line longer than 197 characters.
    bool Init(const char *line);
    // Finishes a composed sentence (checksum, CR LF) and publishes it on the
    // raw-line data source; a text over 194 characters is not sent.
    void AddChecksumAndDispatch();

    CDataConnection *source_connection = nullptr;
    char text[kBufferSize] = {};
};

// One filter rule: a verdict and a pattern of up to 6 characters ("?" any).
class CNMEA_rule
{
public:
    void init(const char *text);
    void apply(const char *line, bool &verdict) const;

    bool accept = false;
    char pattern[7] = {};
};

// Ordered rules: the last rule that matches decides.
class CNMEA_filter : public std::vector<CNMEA_rule>
{
public:
    void add(const char *text);
    void apply(const char *line, bool &verdict) const;
};

// Declares the nested Type and the static type object of a sentence class.
#define OV_NMEA_SENTENCE_TYPE(Class)                                                                               \
    class Type : public CNMEASentenceType                                                                          \
    {                                                                                                              \
    public:                                                                                                        \
        Type(int offset, const char *n) : CNMEASentenceType(&Listener<Class>::pDatasource, offset, n) {}           \
        CNMEASentence *NewInstance() override { return new Class(this); }                                          \
    };                                                                                                             \
    static Type type;                                                                                              \
    explicit Class(CNMEASentenceType *t) : CNMEASentence(t) {}
