// The object lists and icon records of the cloud exchange, and the merge of a
// received reply into the managers' lists.
#include "overlays/CloudSync.h"

#include "charts/OverlayTool.h"
#include "core/Heartbeat.h"
#include "core/file_utils.h"
#include "overlays/IconManager.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayServices.h"
#include "overlays/TrackManager.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cstring>
#include <map>

namespace {
Q_LOGGING_CATEGORY(lcSync, "ov.overlays.sync")

// Records written or read while this lives go to or come from the cloud.
struct Exchanging
{
    // The outer value is saved, so nested scopes restore it rather than clearing it.
    bool previous = CSyncable::exchanging;
    Exchanging() { CSyncable::exchanging = true; }
    ~Exchanging() { CSyncable::exchanging = previous; }
};

// Reads `n` raw bytes that must lie wholly inside the section.
bool readInside(CSerializable::Section &section, void *data, int64_t n)
{
    CSerializable::IOStream &s = section.stream();
    // Both the section end and the stream size bound the read. At position 10, an 8-byte read with
    // the section ending at 16 is refused.
    if (s.position() + n > section.end() || s.position() + n > s.size())
        return false;
    return s.read(data, size_t(n));
}

bool more(CSerializable::Section &section) { return section.stream().position() < section.end(); }

// A file name of the Icons folder, and nothing else.
bool isPlainFileName(const std::string &name)
{
    // The empty name, "." and "..", any '/' or '\\', and any NUL character are refused.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

// The record of an object as the cloud would carry it, with the modified time
// set to `modified`.
std::vector<uint8_t> recordBytes(CSyncable &object, double modified)
{
    // Only the modified time is changed while the record is written, and the object gets its own
    // time back afterwards.
    const double own = object.modified_time;
    object.modified_time = modified;
    CSerializable::OutStream out;
    out.OpenMemory();
    object.SyncObject(out, 0);
    object.modified_time = own;
    const std::vector<uint8_t> &all = out.bytes();
    // Only the bytes up to the stream position are kept, in case the buffer is longer than what
    // was written.
    return std::vector<uint8_t>(all.begin(), all.begin() + std::min<int64_t>(out.position(), int64_t(all.size())));
}

// The record without its times: what the user can have edited. (A record
// read back has its created time clamped to its modified time.)
std::vector<uint8_t> contentBytes(CSyncable &object)
{
    const double created = object.created_time;
    // Both times are zeroed while the bytes are written, so two records compare equal when only
    // their times differ.
    object.created_time = 0;
    std::vector<uint8_t> bytes = recordBytes(object, 0);
    object.created_time = created;
    return bytes;
}

// Reads `bytes` (a memory stream) into `object`; false when it does not read.
bool readRecord(CSyncable &object, const std::vector<uint8_t> &bytes)
{
    CSerializable::InStream in;
    return in.Open(bytes.data(), bytes.size()) && object.SyncObject(in, 0) && in.good();
}

// What differs between the three kinds.
template <class T> struct Kind;

template <> struct Kind<COverlayMark>
{
    static std::vector<COverlayMark *> &list() { return g_mark_manager.marks; }
    static void announce(COverlayMark *m) { m->COverlayObject::Dispatch(COverlayObject::ADDED_OR_MOVED); }
    // A live mark is always kept; routes need two waypoints, tracks must not be trivial.
    static bool keepLive(const COverlayMark *) { return true; }
};
template <> struct Kind<COverlayRoute>
{
    static std::vector<COverlayRoute *> &list() { return g_mark_manager.routes; }
    static void announce(COverlayRoute *r) { r->Dispatch(COverlayObject::ADDED_OR_MOVED); }
    static bool keepLive(const COverlayRoute *r) { return r->waypoints.size() >= 2; }
};
template <> struct Kind<COverlayTrack>
{
    static std::vector<COverlayTrack *> &list() { return g_track_manager; }
    static void announce(COverlayTrack *t) { t->Dispatch(COverlayObject::ADDED_OR_MOVED); }
    static bool keepLive(const COverlayTrack *t) { return !t->isTrivial(); }
};

template <class T> void purgeList(std::vector<T *> &objects, double t)
{
    // Anything modified at or before this cutoff, 14 days ago, counts as too old to wait any
    // longer.
    const double cutoff = CHeartbeat::Timestamp() - CloudSync::kPurgeAge;
    std::vector<T *> keep;
    std::vector<T *> gone;
    keep.reserve(objects.size());
    for (T *object : objects) {
        // An object stays when it is live and passes its kind's test, or when it still waits for
        // the cloud and is under 14 days old. For example, a tombstone from 20 days ago goes even
        // if it never reached the cloud.
        const bool stays = (!object->isDeleted() && Kind<T>::keepLive(object)) ||
                           (object->NeedsSyncToCloud(t) && object->modified_time > cutoff);
        (stays ? keep : gone).push_back(object);
    }
    if (gone.empty())
        return;
    // Holds are released before the list changes, and the objects are deleted only after the swap,
    // so the list never holds a freed object.
    for (T *object : gone)
        CloudSync::ReleaseHolds(object);
    objects.swap(keep);
    for (T *object : gone)
        delete object;
}

template <class T> void mergeList(CloudSync::ReceivedList<T> &received, CSerializable::IOStream *source)
{
    CloudSync::ExchangeState &st = CloudSync::state();
    std::vector<T *> &list = Kind<T>::list();
    // An empty list returns before the purge, so the local list stays untouched.
    if (received.empty())
        return;
    Exchanging exchanging;
    std::map<uint64_t, T *> byId;
    for (T *object : list)
        if (object->object_id != 0)
            byId[object->object_id] = object;
    std::vector<T *> front;  // new objects, in the order they are put at the front
    std::vector<T *> copies; // local edits kept beside what the cloud sent
    for (CloudSync::Received<T> &entry : received) {
        if (!entry.object)
            continue; // its record did not read
        T *incoming = entry.object.get();
        const auto it = byId.find(entry.id);
        T *object = nullptr;
        bool wasLive = false;
        if (it != byId.end()) {
            T *local = it->second;
            // A local object marked do_not_sync keeps its own data whatever the cloud sent.
            if (local->do_not_sync)
                continue;
            wasLive = !local->isDeleted();
            // A local edit since the last sync that the cloud's record would
            // overwrite with other data stays, as a copy under a new id.
            if (wasLive && local->modified_time > st.last_sync_time &&
                contentBytes(*local) != contentBytes(*incoming)) {
                auto *copy = new T;
                // The copy is read from the local record, with the local modified time, before
                // that record is overwritten below.
                if (readRecord(*copy, recordBytes(*local, local->modified_time))) {
                    copy->object_id = CSyncable::GenerateUniqueID();
                    copy->name += " (conflict)";
                    // Later than this sync, so that the next one sends it.
                    copy->modified_time = std::max(CHeartbeat::Timestamp(), st.time_of_this_sync + 0.001);
                    front.push_back(copy);
                    copies.push_back(copy);
                    ++st.conflicts_kept;
                } else {
                    delete copy;
                }
            }
            // Holds are released before the local data are replaced.
            CloudSync::ReleaseHolds(local);
            // The record read whole once already; from the reply it reads
            // again without being written anew.
            const bool direct = source && entry.offset >= 0 && source->seek(entry.offset) &&
                                local->SyncObject(*source, 0) && source->good();
            // When the direct read fails, the incoming object's record is written out and read
            // into the local object instead; if that also fails, it is only logged.
            if (!direct && !readRecord(*local, recordBytes(*incoming, incoming->modified_time)))
                qCWarning(lcSync) << "A received record did not read back";
            object = local;
        } else {
            // The reply's object is taken over, and its entry is left without one.
            object = entry.object.release();
            front.push_back(object);
        }
        Kind<T>::announce(object);
        // An object that ends live counts as received; one that was live and now arrives deleted
        // counts as a local deletion.
        if (!object->isDeleted())
            ++st.objects_received;
        else if (wasLive)
            ++st.local_objects_deleted;
    }
    if (!front.empty()) {
        std::vector<T *> merged;
        merged.reserve(front.size() + list.size());
        // The new objects go in reversed: with `front` holding A then B, the list starts B, A,
        // followed by the old list.
        merged.insert(merged.end(), front.rbegin(), front.rend());
        merged.insert(merged.end(), list.begin(), list.end());
        list.swap(merged);
    }
    // The copies are announced only once they stand in the list.
    for (T *copy : copies)
        Kind<T>::announce(copy);
    // The copies' modified time is later than this sync's time, so the purge keeps them.
    CloudSync::PurgeSyncableList(list, st.time_of_this_sync);
}

} // namespace

namespace CloudSync {

ExchangeState &state()
{
    static ExchangeState s;
    return s;
}

// ---- Holds ----------------------------------------------------------------------------------

namespace {
bool toolHolds(const COverlayObject *object)
{
    // With no tool, or a null object, nothing is held.
    return COverlayTool::the_tool && object && COverlayTool::GetSelectedObject() == object;
}
} // namespace

void ReleaseHolds(COverlayMark *mark)
{
    CMarkManager &m = g_mark_manager;
    // Navigation ends when the mark is either the goto target or the mark after it.
    if (m.goto_data.mark == mark || m.goto_data.mark_after == mark)
        m.CancelNavigation();
    if (COverlayRoute::WP_created_on_MouseDown == mark)
        COverlayRoute::WP_created_on_MouseDown = nullptr;
    if (toolHolds(mark))
        COverlayTool::Deselect();
}

void ReleaseHolds(COverlayRoute *route)
{
    CMarkManager &m = g_mark_manager;
    if (m.drawing_route == route) {
        // The done button's callback goes with the drawing route it belongs to.
        doneButton().ClearDoneButtonCallback();
        m.drawing_route = nullptr;
    }
    if (m.goto_data.route == route)
        m.CancelNavigation();
    bool tool = toolHolds(route);
    // A route's waypoints can be held one by one as well, so each gets the same checks as a mark.
    for (COverlayMark *waypoint : route->waypoints) {
        if (m.goto_data.mark == waypoint || m.goto_data.mark_after == waypoint)
            m.CancelNavigation();
        if (COverlayRoute::WP_created_on_MouseDown == waypoint)
            COverlayRoute::WP_created_on_MouseDown = nullptr;
        tool = tool || toolHolds(waypoint);
    }
    // However many objects were held, the tool is deselected once.
    if (tool)
        COverlayTool::Deselect();
}

void ReleaseHolds(COverlayTrack *track)
{
    if (COverlayTool::the_tool) {
        COverlayObject *held = COverlayTool::the_tool->GetSelectedTrackSection(nullptr);
        // The tool may hold any section of the track.
        for (CTrackSection *section : track->sections)
            if (held == section) {
                COverlayTool::Deselect();
                break;
            }
    }
    // Recording appends to this track's last section: it ends first.
    if (track->isRecording())
        g_track_manager.setRecording(false);
}

// ---- Writing --------------------------------------------------------------------------------

bool WriteSyncList(CSerializable::Section &section, const std::vector<CSyncable *> &objects, double lastSyncTime)
{
    ExchangeState &st = state();
    CSerializable::IOStream &stream = section.stream();
    // The count comes first from the list size; a write that fails partway returns false with
    // fewer records behind the count.
    int32_t count = int32_t(objects.size());
    if (!section.declare_fblock(&count, 4))
        return false;
    Exchanging exchanging;
    for (CSyncable *object : objects) {
        // An object still without an id gets one here.
        uint64_t id = object->GetObjectID();
        if (!section.declare_fblock(&id, 8))
            return false;
        const double own = object->modified_time;
        // The record carries a time 0.1 s before this sync, while the object keeps its own.
        object->modified_time = st.time_of_this_sync - 0.1;
        const bool written = object->SyncObject(stream, lastSyncTime) && stream.good();
        object->modified_time = own;
        // This counts before `written` is checked, so an object whose write failed is counted as
        // well.
        ++(object->isDeleted() ? st.remote_objects_deleted : st.objects_sent);
        if (!written)
            return false;
    }
    return stream.good();
}

bool WriteSyncIcons(CSerializable::Section &section, const std::set<std::string> &names)
{
    const std::string folder = CIconManager::iconsFolder();
    std::vector<std::pair<std::string, std::vector<uint8_t>>> icons;
    for (const std::string &name : names) {
        std::vector<uint8_t> bytes;
        // The size is checked before the read and again after it, so the count matches the records
        // that follow.
        if (getFileSize(folder + "/" + name) > kMaxIconSize)
            continue; // no record could carry it
        // A file that cannot be read leaves `bytes` empty and is sent with size 0.
        read_whole_file(folder + "/" + name, bytes);
        if (bytes.size() > kMaxIconSize)
            continue; // grew since it was measured
        icons.emplace_back(name, std::move(bytes));
    }
    int32_t count = int32_t(icons.size());
    if (!section.declare_fblock(&count, 4))
        return false;
    for (auto &[name, bytes] : icons) {
        std::string text = name;
        int32_t size = int32_t(bytes.size());
        if (!section.declare(text) || !section.declare_fblock(&size, 4))
            return false;
        // A size of 0 has no bytes behind it.
        if (size > 0 && !section.declare_fblock(bytes.data(), size))
            return false;
    }
    return section.stream().good();
}

// ---- Reading --------------------------------------------------------------------------------

template <class T> bool ReadSyncList(CSerializable::Section &section, ReceivedList<T> &out)
{
    out.clear();
    CSerializable::IOStream &stream = section.stream();
    int32_t count = 0;
    // The count is compared as unsigned, so -1 becomes 4294967295 and is refused along with any
    // count above 1,000,000.
    if (!readInside(section, &count, 4) || uint32_t(count) > kMaxListCount)
        return false;
    Exchanging exchanging;
    out.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        Received<T> entry;
        if (!readInside(section, &entry.id, 8) || entry.id == 0 || !stream.good())
            return false;
        auto object = std::make_unique<T>();
        const int64_t start = stream.position();
        // The offset lets mergeList read the record again straight from the reply.
        entry.offset = start;
        // A record is a section: where none begins, nothing was read.
        if (object->SyncObject(stream, 0) && stream.good() && stream.position() > start)
            entry.object = std::move(object);
        out.push_back(std::move(entry));
    }
    return stream.good();
}
template bool ReadSyncList(CSerializable::Section &, ReceivedList<COverlayMark> &);
template bool ReadSyncList(CSerializable::Section &, ReceivedList<COverlayRoute> &);
template bool ReadSyncList(CSerializable::Section &, ReceivedList<COverlayTrack> &);

void ReadSyncIcons(CSerializable::Section &section, ReceivedIcons &out)
{
    out = ReceivedIcons();
    int32_t count = 0;
    // A count that is negative or above 1,000 gives an empty, incomplete section.
    if (!section.declare_fblock(&count, 4) || uint32_t(count) > kMaxIconCount)
        return;
    // The count is kept even when the loop stops early; StoreIcons needs it together with
    // `complete`.
    out.count = uint32_t(count);
    for (int32_t i = 0; i < count; ++i) {
        ReceivedIcon icon;
        int32_t size = 0;
        // The first bad icon ends the loop; the icons read before it are kept, and `complete`
        // stays false.
        if (!more(section) || !section.declare(icon.name) || !more(section) || !readInside(section, &size, 4) ||
            uint32_t(size) > kMaxIconSize)
            return;
        if (size > 0) {
            icon.bytes.resize(size_t(size));
            if (!readInside(section, icon.bytes.data(), size))
                return;
        }
        out.icons.push_back(std::move(icon));
    }
    out.complete = true;
}

bool ReadReplyBody(CSerializable::IOStream &stream, Reply &reply)
{
    {
        CSerializable::Section lists(stream);
        // All three lists share one section and must all read; any failure empties the whole
        // reply.
        if (!ReadSyncList(lists, reply.marks) || !ReadSyncList(lists, reply.routes) ||
            !ReadSyncList(lists, reply.tracks)) {
            reply = Reply();
            return false;
        }
    }
    if (!stream.good()) {
        reply = Reply();
        return false;
    }
    CSerializable::Section icons(stream);
    // The icon section never fails, so a reply whose lists read counts as whole.
    ReadSyncIcons(icons, reply.icons);
    return true;
}

// ---- Merging --------------------------------------------------------------------------------

void MergeMarks(ReceivedList<COverlayMark> &received, CSerializable::IOStream *source)
{
    mergeList(received, source);
}
void MergeRoutes(ReceivedList<COverlayRoute> &received, CSerializable::IOStream *source)
{
    mergeList(received, source);
}
void MergeTracks(ReceivedList<COverlayTrack> &received, CSerializable::IOStream *source)
{
    mergeList(received, source);
}

void StoreIcons(const ReceivedIcons &icons)
{
    const std::string folder = CIconManager::iconsFolder();
    // The folder is created only when there is an icon to store.
    if (!icons.icons.empty())
        createPath(folder);
    for (const ReceivedIcon &icon : icons.icons) {
        if (!isPlainFileName(icon.name)) {
            qCWarning(lcSync) << "Refused a received icon name";
            continue;
        }
        if (!write_file_atomically(folder + "/" + icon.name, icon.bytes.data(), icon.bytes.size()))
            qCWarning(lcSync) << "Could not store a received icon";
    }
    // The cache is cleared only when the section read through to its end and named at least one
    // icon.
    if (icons.complete && icons.count > 0)
        CIconManager::clearIconCache();
}

void MergeReply(Reply &reply, CSerializable::IOStream *source)
{
    // The merge runs in this order: marks, routes, tracks, icons.
    MergeMarks(reply.marks, source);
    MergeRoutes(reply.routes, source);
    MergeTracks(reply.tracks, source);
    StoreIcons(reply.icons);
}

bool ReadSyncMarks(CSerializable::Section &section)
{
    ReceivedList<COverlayMark> list;
    if (!ReadSyncList(section, list))
        return false;
    // With no source, each matched local object reads from the incoming object's record written
    // anew.
    MergeMarks(list);
    return true;
}

bool ReadSyncRoutes(CSerializable::Section &section)
{
    ReceivedList<COverlayRoute> list;
    if (!ReadSyncList(section, list))
        return false;
    MergeRoutes(list);
    return true;
}

bool ReadSyncTracks(CSerializable::Section &section)
{
    ReceivedList<COverlayTrack> list;
    if (!ReadSyncList(section, list))
        return false;
    MergeTracks(list);
    return true;
}

// Each kind has its own overload, so the Kind test that matches the list is chosen.
void PurgeSyncableList(std::vector<COverlayMark *> &objects, double t) { purgeList(objects, t); }
void PurgeSyncableList(std::vector<COverlayRoute *> &objects, double t) { purgeList(objects, t); }
void PurgeSyncableList(std::vector<COverlayTrack *> &objects, double t) { purgeList(objects, t); }

} // namespace CloudSync
