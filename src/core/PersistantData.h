#pragma once
// Settings persistence. Every component that keeps settings across runs owns
// one static persistor (its nested class `Persistant`, derived from
// PersistantData) that names the component's section and lists its settings
// in DeclareData(), which serves loading and saving alike:
//
//     struct CMarkManager::Persistant : PersistantData {
//         Persistant() : PersistantData("CMarkManager") {}
//         void DeclareData() override { Declare("sort_mode", sort_mode); }
//     };
//
// All settings live in one text file, the personality plus ".ini" in the
// application data folder: "Section:name=escaped value" lines in key order.
// LoadAll reads it once at start-up; SaveAll re-reads the file and writes the
// sections of the modified persistors back into it, so sections of other
// components, hand edits and keys unknown to this version survive.
// GUI thread only: the current store and direction are program-wide.
#include <list>
#include <set>
#include <string>
#include <vector>

class CAttributes;
class GraphicsColor;

class PersistantData
{
public:
    explicit PersistantData(const char *section);
    virtual ~PersistantData();
    PersistantData(const PersistantData &) = delete;
    PersistantData &operator=(const PersistantData &) = delete;

    // Calls Declare(name, variable) once for each setting of the component.
    virtual void DeclareData() = 0;

    PersistantData *next = nullptr;
    bool modified = false;
    std::string section;

    static PersistantData *global_list;
    static std::string appname;
    static bool s_saving;

    // Loads every declared setting from the settings file of `personality`.
    static void LoadAll(const std::string &personality);
    // Writes the sections of every modified persistor. Returns false when
    // the file could not be written or its current content could not be
    // read in full; the modified flags then stay set for a later attempt.
    static bool SaveAll();

    // The settings file path, seeded from the non-volatile folder or the
    // resources when missing.
    static std::string Filename(const std::string &personality);
    static std::string Filename();

    static PersistantData *find_persistor(const std::string &key);
    static bool GetValue(const std::string &key, std::string &out);
    static bool SetValue(const std::string &key, const std::string &value);
    // name + "[" + index + "]" in one shared buffer, valid until the next call.
    static const char *Numbered(const char *name, int index);

    // Sets or elements above this count are taken as a damaged value.
    static constexpr int kMaxElements = 100000;

protected:
    void Declare(const char *name, int &value);
    void Declare(const char *name, bool &value);
    void Declare(const char *name, std::string &value);
    void Declare(const char *name, void *block, int length);
    void Declare(const char *name, double &value);
    void Declare(const char *name, float &value);
    void Declare(const char *name, std::set<std::string> &value);
    void Declare(const char *name, std::list<std::string> &value);
    void Declare(const char *name, std::vector<std::string> &value);
    void Declare(const char *name, GraphicsColor &value);

private:
    std::string keyFor(const char *name) const;
    bool declares(const std::string &key) const;
    template <class Sequence> void declareSequence(const char *name, Sequence &value);
    void declareFloatingPoint(const char *name, void *bytes, int length, double *asDouble, float *asFloat);
};
