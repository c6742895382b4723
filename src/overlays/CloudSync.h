#pragma once
// Cloud sync of the user's marks, routes, tracks and custom icon files: one
// binary exchange with the sync service. The client writes a request file
// ("file.ovsync" in the private "syncdata" folder), posts it whole, and the
// reply is written over the same file.
//
// Request: signature 0x73ACF249; section A (magic 0x2097BE28, version 1,
// user name, password, last sync time, this sync's time, sync mode);
// section B (marks, routes and tracks as object lists); section C (icons).
// Reply: signature; section A (magic 0x2097BE29, version, reserved);
// section B (the three object lists); section C (icons).
// Object list: int32 count, then per object a uint64 id (never 0) and the
// object's record. Icon record: name, int32 size (0..1,000,000), the bytes.
//
// A reply is read whole into temporary objects first; only a complete one is
// merged, by object id, into the managers' lists. A local object edited since
// the last sync that the reply would overwrite with other data is kept as a
// copy named "… (conflict)" under a new id, sent with the next sync. Goto and
// following flags never travel: they are written cleared and ignored when
// read. Holds on an object (route drawing, the selection tool, navigation,
// recording) are released before the object is replaced or purged.
//
// One exchange at a time; a second request while one runs is refused.
// GUI thread only.
#include "core/InterfaceSlot.h"
#include "core/OV_HWND.h"
#include "core/Serializable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CSyncable;
class COverlayMark;
class COverlayRoute;
class COverlayTrack;

namespace CloudSync {

constexpr uint32_t kRequestMagic = 0x2097BE28;
constexpr uint32_t kReplyMagic = 0x2097BE29;
constexpr uint32_t kMaxListCount = 1000000;
constexpr uint32_t kMaxIconCount = 1000;
constexpr uint32_t kMaxIconSize = 1000000;
constexpr double kPurgeAge = 1209600.0; // 14 days

// The state of the exchange in progress.
struct ExchangeState
{
    std::string sync_data_filename;
    double time_of_this_sync = 0;
    // The user's last sync time when the request was built: a local object
    // modified after it was edited since that sync.
    double last_sync_time = 0;
    int32_t objects_sent = 0;
    int32_t remote_objects_deleted = 0;
    int32_t objects_received = 0;
    int32_t local_objects_deleted = 0;
    int32_t conflicts_kept = 0;
};
ExchangeState &state();

// One received object: its id and the object read from its record (null when
// the record did not read).
template <class T> struct Received
{
    uint64_t id = 0;
    std::unique_ptr<T> object;
    // Where the record starts in the reply.
    int64_t offset = -1;
};
template <class T> using ReceivedList = std::vector<Received<T>>;

struct ReceivedIcon
{
    std::string name;
    std::vector<uint8_t> bytes;
};
// A reply's icon section: the icons read before any stop, and whether the
// loop ran through every one of them.
struct ReceivedIcons
{
    std::vector<ReceivedIcon> icons;
    bool complete = false;
    uint32_t count = 0;
};

// A whole reply read into memory, nothing merged yet.
struct Reply
{
    ReceivedList<COverlayMark> marks;
    ReceivedList<COverlayRoute> routes;
    ReceivedList<COverlayTrack> tracks;
    ReceivedIcons icons;
};

// ---- Writing a request ----------------------------------------------------------------------

// One object list into the open section: count, then id and record of each
// object (ids assigned where missing; the record carries this exchange's time
// less 0.1 s, the object keeps its own). False at the first failed write.
bool WriteSyncList(CSerializable::Section &section, const std::vector<CSyncable *> &objects, double lastSyncTime);
// The icon section's fields: the icon files of `names` in the Icons folder,
// in ascending order, each read whole (unreadable: empty). Files over
// 1,000,000 bytes are left out, and the count says how many records follow.
bool WriteSyncIcons(CSerializable::Section &section, const std::set<std::string> &names);

// ---- Reading a reply ------------------------------------------------------------------------

// One object list from the open section into `out`. False when the list is
// malformed (a short count, a count above 1,000,000, an id that is 0 or cut
// short); a record that does not read leaves its entry without object.
template <class T> bool ReadSyncList(CSerializable::Section &section, ReceivedList<T> &out);
// The icon section; never fails.
void ReadSyncIcons(CSerializable::Section &section, ReceivedIcons &out);
// Sections B and C of a reply whose section A was read. False when an object
// list is malformed; `reply` then holds no usable data.
bool ReadReplyBody(CSerializable::IOStream &stream, Reply &reply);

// ---- Merging --------------------------------------------------------------------------------

// Merges one received list into the manager's list by id, counting and
// announcing, then purges the list with `time_of_this_sync`. A list of 0
// objects leaves the local list untouched and unpurged. With `source` (the
// reply the list was read from, still open) a local object takes its record
// straight from there.
void MergeMarks(ReceivedList<COverlayMark> &received, CSerializable::IOStream *source = nullptr);
void MergeRoutes(ReceivedList<COverlayRoute> &received, CSerializable::IOStream *source = nullptr);
void MergeTracks(ReceivedList<COverlayTrack> &received, CSerializable::IOStream *source = nullptr);
// Stores the received icon files in the Icons folder; names that are not a
// plain file name are refused. The icon cache is rebuilt when the section
// ran through all of its icons.
void StoreIcons(const ReceivedIcons &icons);
// The merge of a complete reply, in order: marks, routes, tracks, icons.
void MergeReply(Reply &reply, CSerializable::IOStream *source = nullptr);

// The reading and merging of one list in one step.
bool ReadSyncMarks(CSerializable::Section &section);
bool ReadSyncRoutes(CSerializable::Section &section);
bool ReadSyncTracks(CSerializable::Section &section);

// Drops the tombstones that have reached the cloud (modified at or before
// `t`) or are over 14 days old, and the live objects that fail their kind's
// keep test (routes need two waypoints, tracks must not be trivial) unless
// they still wait for the cloud. Holds on what goes are released first.
void PurgeSyncableList(std::vector<COverlayMark *> &objects, double t);
void PurgeSyncableList(std::vector<COverlayRoute *> &objects, double t);
void PurgeSyncableList(std::vector<COverlayTrack *> &objects, double t);

// Releases whatever points into the object before its data are replaced or
// it is destroyed: route drawing, the selection tool, navigation, recording.
void ReleaseHolds(COverlayMark *mark);
void ReleaseHolds(COverlayRoute *route);
void ReleaseHolds(COverlayTrack *track);

// ---- The driver -----------------------------------------------------------------------------

// The "syncdata" folder (created private, mode 0700, when missing).
std::string syncDataFolder();
// The time file of a user: "time." followed by the safe user name; a name
// that the safe form changes gets a digest of the exact name as well, so two
// names never share one file.
std::string timeFilePath(const std::string &userName);
double GetLastSyncTime(const std::string &userName);
// Writes the time file whole or not at all; false when it could not.
bool SetLastSyncTime(const std::string &userName, double time);
// Forgets every user's last sync time (and any exchange file left over).
void ClearLastSyncTime();
// Deletes an exchange file an earlier run left behind (it may carry the
// password). At start-up.
void RemoveLeftovers();

struct ChangeSet
{
    std::vector<CSyncable *> marks;
    std::vector<CSyncable *> routes;
    std::vector<CSyncable *> tracks;
    std::set<std::string> icons;
};
void getChangedObjects(ChangeSet &changes, double last);

// Sections A, B and C of a request into an open stream, for the exchange
// whose state() was just set up; false when any write failed.
bool WriteRequest(CSerializable::OutStream &out, std::string user, std::string password, double last, int32_t mode,
                  ChangeSet &changes);

// Sync in mode 0 (changes since the last sync) and mode 2 (everything).
// `done` runs once after a successful exchange was applied, reported and
// saved; never on failure or cancel.
void DoCloudSync(OV_HWND hwnd, std::function<void()> done);
void SyncAllFromCloud(OV_HWND hwnd, std::function<void()> done);
bool isRunning();

// The sync service's address: the web service host, this path, HTTPS.
constexpr const char *kServicePath = "/cgi-bin/sync.cgi";

} // namespace CloudSync

// Saving what a sync brought in, before the sync time is recorded. The
// application installs its save of all data; without it the overlay files and
// the settings are saved. True when the overlay files were written.
class ISyncDataSaver
{
public:
    virtual ~ISyncDataSaver() = default;
    virtual bool saveAllAppData() = 0;
};
inline ISyncDataSaver *syncDataSaver() { return InterfaceSlot<ISyncDataSaver>::current(); }
inline ISyncDataSaver *setSyncDataSaver(ISyncDataSaver *next) { return InterfaceSlot<ISyncDataSaver>::install(next); }
