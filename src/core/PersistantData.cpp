/*
 * Persistors link themselves into `global_list` when constructed and unlink when destroyed. Each
 * operation builds a `CAttributes` store, points `s_store` at it with a direction through
 * `StoreScope`, and runs `DeclareData` of one or more persistors; every `Declare` overload then
 * writes its variable into the store when saving, or reads it back when loading. `LoadAll` loads
 * every persistor from the file; `SaveAll` writes the modified ones into a fresh read of it.
 * `GetValue` and `SetValue` round-trip one persistor through a store, and `SetValue` restricts
 * loading to one key through `s_onlyKey`.
 */
#include "core/PersistantData.h"

#include "core/Attributes.h"
#include "core/GraphicsColor.h"
#include "core/SaveNotice.h"
#include "core/file_utils.h"
#include "core/platform_utils.h"

#include <QLoggingCategory>

#include <sys/stat.h>

#include <cstdio>

namespace {

Q_LOGGING_CATEGORY(lcSettings, "ov.core.settings")

// The store that Declare reads from or writes to; set only while LoadAll,
// SaveAll, GetValue or SetValue runs.
CAttributes *s_store = nullptr;
// While SetValue runs: the one key that may change.
const std::string *s_onlyKey = nullptr;

// Any existing entry counts, a folder included.
bool fileExists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// False when either the read or the atomic write fails.
bool copyFileContents(const std::string &from, const std::string &to)
{
    std::vector<uint8_t> bytes;
    return read_whole_file(from, bytes) && write_file_atomically(to, bytes.data(), bytes.size());
}

// Its destructor resets the store, the one-key limit and the direction, so a `Declare` outside
// these operations does nothing.
struct StoreScope
{
    StoreScope(CAttributes &store, bool saving)
    {
        s_store = &store;
        PersistantData::s_saving = saving;
    }
    ~StoreScope()
    {
        s_store = nullptr;
        s_onlyKey = nullptr;
        PersistantData::s_saving = false;
    }
};

} // namespace

PersistantData *PersistantData::global_list = nullptr;
std::string PersistantData::appname;
bool PersistantData::s_saving = false;

PersistantData::PersistantData(const char *section_) : section(section_)
{
    // New persistors go to the head, so the list runs from the last constructed to the first.
    next = global_list;
    global_list = this;
}

PersistantData::~PersistantData()
{
    // Walking the links themselves lets the head be removed like any other node.
    for (PersistantData **link = &global_list; *link; link = &(*link)->next) {
        if (*link == this) {
            *link = next;
            break;
        }
    }
}

// Looks in the application folder first; else copies from the non-volatile folder, else from the
// bundled seed. The application-folder path is returned in every case, also when no copy
// succeeded.
std::string PersistantData::Filename(const std::string &personality)
{
    const std::string leaf = personality + ".ini";
    const std::string path = getAppDirectory() + "/" + leaf;
    if (fileExists(path))
        return path;
    const std::string nonVolatile = getNonVolatileDirectory() + "/" + leaf;
    if (fileExists(nonVolatile)) {
        copyFileContents(nonVolatile, path);
        return path;
    }
    const std::string seed = getBundleFilepath(personality.c_str(), "ini");
    if (fileExists(seed))
        copyFileContents(seed, path);
    return path;
}

std::string PersistantData::Filename() { return Filename(appname); }

void PersistantData::LoadAll(const std::string &personality)
{
    appname = personality;
    CAttributes store;
    const std::string path = Filename(personality);
    // What a file that does not read in full holds is used as far as it
    // read; SaveAll then leaves the file as it is.
    bool complete = true;
    // A missing file leaves the store empty, so every setting keeps the value it already had.
    if (fileExists(path) && (!store.AddFile(path, complete) || !complete))
        qCWarning(lcSettings) << "Settings file cannot be read in full:" << path.c_str();
    StoreScope scope(store, false);
    // Every persistor loads, modified or not.
    for (PersistantData *p = global_list; p; p = p->next)
        p->DeclareData();
}

bool PersistantData::SaveAll()
{
    // Before `LoadAll` there is no file name, and nothing is written.
    if (appname.empty())
        return true;
    bool any = false;
    for (PersistantData *p = global_list; p; p = p->next)
        any = any || p->modified;
    if (!any)
        return true;

    const std::string path = Filename();
    CAttributes store;
    if (fileExists(path)) {
        // The save is a merge: what this run did not change is taken from the
        // file. A file that does not read in full would lose settings.
        bool complete = false;
        if (!store.AddFile(path, complete) || !complete) {
            qCWarning(lcSettings) << "Settings not saved: the settings file cannot be read in full:" << path.c_str();
            return false;
        }
    }
    // Remembered so the modified flags are cleared only after the write succeeds.
    std::vector<PersistantData *> saved;
    {
        StoreScope scope(store, true);
        for (PersistantData *p = global_list; p; p = p->next) {
            if (p->modified) {
                p->DeclareData();
                saved.push_back(p);
            }
        }
    }
    if (!store.ToFile(path)) {
        qCWarning(lcSettings) << "Settings not saved: cannot write" << path.c_str();
        return false;
    }
    TellIfFileNotSaved(path, true);
    for (PersistantData *p : saved)
        p->modified = false;
    return true;
}

// Matches on the section as a prefix of the key; the first persistor in list order whose section
// begins the key is chosen.
PersistantData *PersistantData::find_persistor(const std::string &key)
{
    for (PersistantData *p = global_list; p; p = p->next)
        if (key.compare(0, p->section.size(), p->section) == 0)
            return p;
    return nullptr;
}

namespace {

// The persistor's current settings in stored text form.
CAttributes currentValues(PersistantData *p)
{
    // Saving direction into an empty store: the store holds exactly what `DeclareData` declares.
    CAttributes store;
    StoreScope scope(store, true);
    p->DeclareData();
    return store;
}

} // namespace

bool PersistantData::GetValue(const std::string &key, std::string &out)
{
    PersistantData *p = find_persistor(key);
    if (!p)
        return false;
    const CAttributes store = currentValues(p);
    std::string value = store.Get(key);
    // An empty stored value counts as absent.
    if (value.empty())
        return false;
    out = value;
    return true;
}

bool PersistantData::SetValue(const std::string &key, const std::string &value)
{
    PersistantData *p = find_persistor(key);
    if (!p)
        return false;
    // The component's current values with the one key replaced, loaded back
    // with only the setting that owns the key taking part: every other
    // setting keeps its value exactly (sets and lists included).
    CAttributes store = currentValues(p);
    // The persistor's own values stand in for every other key, so reloading them changes nothing
    // but the target.
    store.Set(key, value);
    {
        StoreScope scope(store, false);
        s_onlyKey = &key;
        p->DeclareData();
    }
    // Marked so the next `SaveAll` writes this section.
    p->modified = true;
    return true;
}

const char *PersistantData::Numbered(const char *name, int index)
{
    static char buffer[200];
    // The name is cut at 180 characters so "[", the index and "]" always fit in 200 bytes.
    std::snprintf(buffer, sizeof buffer, "%.180s[%d]", name, index);
    return buffer;
}

std::string PersistantData::keyFor(const char *name) const { return section + ":" + name; }

bool PersistantData::declares(const std::string &key) const
{
    if (!s_store)
        return false;
    // True only while a store is set, and then for every key unless `SetValue` has limited loading
    // to one.
    return !s_onlyKey || *s_onlyKey == key;
}

void PersistantData::Declare(const char *name, int &value)
{
    const std::string key = keyFor(name);
    if (!declares(key))
        return;
    if (s_saving)
        s_store->SetInt(key, value);
    else
        value = s_store->GetInt(key, value);
}

void PersistantData::Declare(const char *name, bool &value)
{
    const std::string key = keyFor(name);
    if (!declares(key))
        return;
    if (s_saving) {
        s_store->SetIntD(key, value ? 1 : 0);
    } else {
        int n;
        // Text that does not parse as an integer keeps the current value.
        if (parse_c_int(s_store->Get(key), n))
            value = n != 0;
    }
}

void PersistantData::Declare(const char *name, std::string &value)
{
    const std::string key = keyFor(name);
    if (!declares(key))
        return;
    if (s_saving)
        s_store->Set(key, value);
    else
        s_store->GetIfPresent(key, value);
}

void PersistantData::Declare(const char *name, void *block, int length)
{
    const std::string key = keyFor(name);
    if (!declares(key))
        return;
    if (s_saving)
        s_store->SetData(key, block, length);
    else
        s_store->GetData(key, block, length);
}

// Saved as a raw block; on load, text holding a '.' is taken as a hand-edited decimal, e.g. "0.75"
// for a float gives 0.75f, and anything else is decoded as a raw block. A non-null `asDouble`
// selects double, else `asFloat` is written.
void PersistantData::declareFloatingPoint(const char *name, void *bytes, int length, double *asDouble, float *asFloat)
{
    const std::string key = keyFor(name);
    if (!declares(key))
        return;
    if (s_saving) {
        s_store->SetData(key, bytes, length);
        return;
    }
    std::string text;
    if (!s_store->GetIfPresent(key, text))
        return;
    if (text.find('.') != std::string::npos) {
        // Hand-edited decimal text.
        double x;
        if (parse_c_double(text, x)) {
            if (asDouble)
                *asDouble = x;
            else
                *asFloat = float(x);
        }
        return;
    }
    s_store->GetData(key, bytes, length);
}

void PersistantData::Declare(const char *name, double &value)
{
    static_assert(sizeof(double) == 8);
    declareFloatingPoint(name, &value, 8, &value, nullptr);
}

void PersistantData::Declare(const char *name, float &value)
{
    static_assert(sizeof(float) == 4);
    declareFloatingPoint(name, &value, 4, nullptr, &value);
}

// Stored as a count under key + ":n" plus one numbered entry per element.
template <class Sequence> void PersistantData::declareSequence(const char *name, Sequence &value)
{
    const std::string key = keyFor(name);
    const std::string countKey = key + ":n";
    if (!s_store)
        return;
    // Under `SetValue` the sequence takes part when the key is its count key or begins with key +
    // "[", i.e. one of its elements.
    if (s_onlyKey && *s_onlyKey != countKey && s_onlyKey->compare(0, key.size() + 1, key + "[") != 0)
        return;
    if (s_saving) {
        s_store->SetIntD(countKey, int(value.size()));
        int i = 0;
        for (const std::string &element : value)
            s_store->SetNumbered(key, i++, element);
        return;
    }
    int count = 0;
    // A missing or unreadable count is zero, which loads an empty sequence in place of the current
    // one; a negative count does the same.
    if (!parse_c_int(s_store->Get(countKey), count))
        count = 0;
    // Above the limit the current value stays untouched.
    if (count > kMaxElements) {
        qCDebug(lcSettings) << "Ignoring damaged element count of" << key.c_str();
        return;
    }
    Sequence loaded;
    for (int i = 0; i < count; ++i) {
        // A set drops duplicate entries; a list or vector keeps them in index order.
        if constexpr (std::is_same_v<Sequence, std::set<std::string>>)
            loaded.insert(s_store->GetNumbered(key, i));
        else
            loaded.push_back(s_store->GetNumbered(key, i));
    }
    // The variable is replaced only after every element has been read.
    value.swap(loaded);
}

void PersistantData::Declare(const char *name, std::set<std::string> &value) { declareSequence(name, value); }

void PersistantData::Declare(const char *name, std::list<std::string> &value) { declareSequence(name, value); }

void PersistantData::Declare(const char *name, std::vector<std::string> &value) { declareSequence(name, value); }

void PersistantData::Declare(const char *name, GraphicsColor &value)
{
    const std::string key = keyFor(name);
    if (!declares(key))
        return;
    if (s_saving) {
        s_store->Set(key, value.ToHash());
        return;
    }
    std::string text;
    // A missing or empty entry keeps the current colour.
    if (!s_store->GetIfPresent(key, text) || text.empty())
        return;
    if (text[0] == '#') {
        value.SetHash(text);
        return;
    }
    // The older form: four floats red, green, blue, alpha as a raw block.
    float rgba[4];
    // Used only when the full 16 bytes decode and red is not negative.
    if (s_store->GetData(key, rgba, sizeof rgba) == int(sizeof rgba) && rgba[0] >= 0)
        value.set(rgba[0], rgba[1], rgba[2], rgba[3]);
}
