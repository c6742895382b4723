/*
 * Implements the sync part shared by marks, routes and tracks: id creation, its text form and
 * parsing, flag and category setters that stamp the modified time, tombstoning, the sync-block
 * record, and helpers that read overlay files and tell the user about texts cut to fit. Setters
 * ignore deleted objects, so a tombstone keeps its flags. SerializeSyncable declares fields in a
 * fixed order, and flags missing from the end of older records keep their values.
 */
#include "overlays/Syncable.h"

#include "overlays/OverlayMark.h"
#include "overlays/OverlayRoute.h"
#include "overlays/SyncableList.h"

#include "core/Heartbeat.h"
#include "core/MessageBox.h"
#include "core/platform_utils.h"
#include "core/utils.h"

#include <QRandomGenerator>

#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>

uint32_t CSyncable::installation_id = 0;
bool CSyncable::exchanging = false;

CSyncable::CSyncable() { resetSyncable(); }

void CSyncable::resetSyncable()
{
    modified_time = CHeartbeat::Timestamp();
    // Both times start equal, so a fresh object never looks created after its last change.
    created_time = modified_time;
    visible = 2;
    locked = 0;
    do_not_sync = 0;
    object_id = 0;
    deleted = 0;
}

uint64_t CSyncable::GenerateUniqueID()
{
    // The system generator: two installations or two runs started in the
    // same moment still make different ids.
    const uint64_t random = QRandomGenerator::system()->generate();
    const uint64_t millis = uint64_t(GetTimeNow() * 1000.0);
    // The installation id fills the high 32 bits, the random value bits 16 to 47 and the
    // milliseconds the low bits; the parts overlap and are mixed by XOR.
    return (uint64_t(installation_id) << 32) ^ (random << 16) ^ millis;
}

uint64_t CSyncable::GetObjectID()
{
    // Assigned on first request: 0 means no id yet, and the first call fixes it for good.
    if (object_id == 0)
        object_id = GenerateUniqueID();
    return object_id;
}

std::string CSyncable::GetObjectIDstr() const
{
    // The cast is needed because asking for the text may assign the id on first use.
    const uint64_t id = const_cast<CSyncable *>(this)->GetObjectID();
    char text[32];
    // Upper-case hex without leading zeros, for example id 0x1A2B gives "ovid:1A2B", which
    // ParseObjectID reads back.
    std::snprintf(text, sizeof text, "ovid:%llX", static_cast<unsigned long long>(id));
    return text;
}

uint64_t CSyncable::ParseObjectID(const std::string &text)
{
    const auto at = text.find("ovid:");
    if (at == std::string::npos)
        return 0;
    uint64_t id = 0;
    // Digits are read until the first non-hex character, for example "x ovid:ff;" gives 255; more
    // than 16 digits shift the earliest ones out.
    for (size_t i = at + 5; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        id = (id << 4) | uint64_t(digit);
    }
    return id;
}

double CSyncable::SetModifiedNow()
{
    modified_time = CHeartbeat::Timestamp();
    return modified_time;
}

void CSyncable::setVisible(bool on)
{
    // Compared as bools, so the multi-edit value 1 counts as set. Unlike locked and do_not_sync,
    // visibility does not stamp the modified time.
    if (deleted || bool(visible) == on)
        return;
    visible = on ? 2 : 0;
}

void CSyncable::setLocked(bool on)
{
    if (deleted || bool(locked) == on)
        return;
    locked = on ? 2 : 0;
    SetModifiedNow();
}

void CSyncable::setDoNotSync(bool on)
{
    if (deleted || bool(do_not_sync) == on)
        return;
    do_not_sync = on ? 2 : 0;
    SetModifiedNow();
}

bool CSyncable::setCategory(const std::string &path)
{
    if (category == path)
        return false;
    category = path;
    SetModifiedNow();
    return true;
}

bool CSyncable::changeCategoryPath(const std::string &newPath, const std::string &oldPath)
{
    std::string changed;
    if (!string_starts_with(category, oldPath.c_str())) {
        changed = newPath;
    } else {
        // With an empty new path the separator after the old prefix goes too: category "A/B/C"
        // with old "A/B" becomes "X/C" for new "X" and "C" for new "". Category "A/B" with new ""
        // is shorter than the cut and becomes empty.
        const size_t cut = oldPath.size() + (newPath.empty() ? 1 : 0);
        changed = category.size() < cut ? std::string() : newPath + category.substr(cut);
    }
    return setCategory(changed);
}

void CSyncable::DeleteSyncItem()
{
    deleted = 1;
    visible = 0;
    SetModifiedNow();
    // An object that never got an id is also kept out of syncing as a tombstone.
    if (object_id == 0)
        do_not_sync = 2;
}

void CSyncable::UndeleteSyncItem()
{
    deleted = 0;
    visible = 2;
    SetModifiedNow();
}

bool CSyncable::matches_search(const char *pattern) const
{
    if (!pattern || !*pattern)
        return false;
    return stristr_upper(name.c_str(), pattern) || stristr_upper(description.c_str(), pattern);
}

bool CSyncable::sameSyncableData(const CSyncable &other) const
{
    // Texts compare case-insensitively; id, times and all flags except deleted are ignored.
    return deleted == other.deleted && _tcsicmp(name.c_str(), other.name.c_str()) == 0 &&
           _tcsicmp(description.c_str(), other.description.c_str()) == 0 &&
           _tcsicmp(category.c_str(), other.category.c_str()) == 0;
}

bool CSyncable::declareFlag(Section &section, uint8_t &flag, uint8_t set)
{
    IOStream &stream = section.stream();
    if (stream.isReading() && stream.position() >= section.end())
        return true; // an older record: the flag keeps its value
    uint8_t byte = flag ? 1 : 0;
    if (!section.declare_fblock(&byte, 1))
        return false;
    // The stored 0 or 1 becomes 0 or `set`: 2 for the in-memory 0/2 flags, 1 for deleted.
    if (stream.isReading())
        flag = byte ? set : 0;
    return true;
}

bool CSyncable::SerializeSyncable(IOStream &stream)
{
    bool ok;
    {
        Section section(stream);
        const bool reading = stream.isReading();
        // This order is the record layout on disk. The && chain stops declaring fields after the
        // first failure.
        const bool first = section.declare_fblock(&object_id, 8) && declareFlag(section, do_not_sync, 2) &&
                           section.declare_fblock(&modified_time, 8) && declareFlag(section, deleted, 1);
        const bool second = section.declare_fblock(&created_time, 8) && declareFlag(section, visible, 2) &&
                            declareFlag(section, locked, 2);
        ok = first && second;
        // Keeps the created time no later than the modified time after a read.
        if (reading && created_time > modified_time)
            created_time = modified_time;
    }
    // A tombstone is never visible, whatever byte was read.
    if (deleted)
        visible = 0;
    return ok;
}

namespace {

bool fileExists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

bool ReadOverlayFile(CSerializable &file, const std::string &path, int magic, const int &dropped, std::string &aside)
{
    aside.clear();
    // A leftover ".tmp" file also counts as an existing file, but renaming aside needs `path`
    // itself to exist.
    const bool existed = fileExists(path) || fileExists(path + ".tmp");
    const bool ok = file.ReadFile(path, OV_HWND(), magic);
    if (!ok && existed && fileExists(path))
        aside = CSerializable::SetAside(path);
    else if (ok && dropped > 0)
        aside = CSerializable::SetAside(path, true);
    return ok;
}

int CSyncable::cutOverlongTexts()
{
    int cut = 0;
    // Each cut text counts once; a route adds each waypoint's own count, and a track counts only
    // these three texts.
    for (std::string *text : {&name, &description, &category})
        cut += CutToFit(*text) ? 1 : 0;
    if (auto *mark = dynamic_cast<COverlayMark *>(this)) {
        cut += CutToFit(mark->link) ? 1 : 0;
        cut += CutToFit(mark->icon) ? 1 : 0;
    } else if (auto *route = dynamic_cast<COverlayRoute *>(this)) {
        for (COverlayMark *waypoint : route->waypoints)
            cut += waypoint->cutOverlongTexts();
    }
    return cut;
}

void TellImportOutcome(const std::string &title, int cut, bool saved)
{
    std::string text;
    if (cut > 0)
        text = "Some texts of this file were longer than the 1,000,000 bytes that a mark, route or track can keep; "
               "they were cut to that length.";
    if (!saved) {
        if (!text.empty())
            text += "\n\n";
        text += "The file was imported, but your marks, routes and tracks could not be saved. The files saved "
                "before are kept, and the program tries again at the next save.";
    }
    // One box for both messages; nothing is shown when no text was cut and the save worked.
    if (!text.empty())
        MessageBoxOK(OV_HWND(), title, text);
}

void TellTextsCutForSaving(int cut)
{
    if (cut > 0)
        MessageBoxOK(OV_HWND(), "Problem",
                     "Some texts were longer than the 1,000,000 bytes that a mark, route or track can keep; they "
                     "were cut to that length so that your data could be saved.");
}
