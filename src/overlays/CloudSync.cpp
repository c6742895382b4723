// The cloud sync driver: sign-in, the change set, the request file, the post,
// the reply, the report, the save and the user's sync time.
#include "overlays/CloudSync.h"

#include "core/AppShell.h"
#include "core/Heartbeat.h"
#include "core/MessageBox.h"
#include "core/PersistantData.h"
#include "core/ServiceHosts.h"
#include "core/WebBinaryCGI.h"
#include "core/file_utils.h"
#include "core/platform_utils.h"
#include "core/utils.h"
#include "overlays/IconManager.h"
#include "overlays/MarkManager.h"
#include "overlays/TrackManager.h"
#include "overlays/UserAccount.h"

#include <QCryptographicHash>
#include <QLoggingCategory>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
Q_LOGGING_CATEGORY(lcSyncDriver, "ov.overlays.sync")

constexpr const char *kExchangeName = "file.ovsync";

// One exchange at a time: set from the command until its end.
bool s_running = false;

bool isIconFile(const std::string &name)
{
    // Seven is the length of "_xy.txt", so a name such as "a_xy.txt" counts, while "_xy.txt"
    // itself also passes with nothing before it.
    const bool xy = name.size() >= 7 && name.compare(name.size() - 7, 7, "_xy.txt") == 0;
    return xy || string_ends_with(name, ".png") || string_ends_with(name, ".bmp") || string_ends_with(name, ".svg");
}

void deleteExchangeFile()
{
    // The name is empty until onSignedIn has set up an exchange, and then there is nothing to
    // delete.
    const std::string &path = CloudSync::state().sync_data_filename;
    if (path.empty())
        return;
    ::unlink(path.c_str());
    ::unlink((path + ".tmp").c_str());
}

bool saveOverlayFiles()
{
    // Both saves are separate statements, so the tracks are saved even when the marks fail.
    const bool marks = g_mark_manager.SaveIfNeeded();
    const bool tracks = g_track_manager.SaveIfNeeded();
    return marks && tracks;
}

bool saveAll()
{
    // An installed saver replaces the default save, and its result alone decides.
    if (ISyncDataSaver *saver = syncDataSaver())
        return saver->saveAllAppData();
    const bool saved = saveOverlayFiles();
    PersistantData::SaveAll();
    return saved;
}

// Gives an id to every object that the sync is about to send without one,
// and saves the files that got any before anything is posted: an id known
// only in memory would make the next run send the object again as new.
bool fixIdsBeforeSending(double last)
{
    bool marks = false, routes = false, tracks = false;
    // Each object that will be sent and still has id 0 gets one from GetObjectID, and `made` notes
    // that its list now needs saving.
    const auto fix = [last](auto &list, bool &made) {
        for (CSyncable *object : list)
            if (object->NeedsSyncToCloud(last) && object->object_id == 0) {
                object->GetObjectID();
                made = true;
            }
    };
    fix(g_mark_manager.marks, marks);
    fix(g_mark_manager.routes, routes);
    fix(g_track_manager, tracks);
    // With no new id nothing is saved, and the sync goes on.
    if (!marks && !routes && !tracks)
        return true;
    // The changed flags are only ever raised here, never cleared, so SaveIfNeeded writes every
    // list that got an id, along with anything that was already pending.
    g_mark_manager.marks_changed = g_mark_manager.marks_changed || marks;
    g_mark_manager.routes_changed = g_mark_manager.routes_changed || routes;
    g_track_manager.changed = g_track_manager.changed || tracks;
    return saveOverlayFiles();
}

std::string resultMessage(int mode)
{
    const CloudSync::ExchangeState &st = CloudSync::state();
    std::string text = "Sync successful";
    // Each count line takes the number and its plural suffix; 96 bytes is enough for any int.
    const auto line = [&text](const char *format, int n) {
        char buffer[96];
        std::snprintf(buffer, sizeof buffer, format, n, plural_s(n));
        text += buffer;
    };
    // Mode 2 leaves out the sent and cloud-deleted lines, but they still count in the total below.
    // For example, 3 objects sent and nothing else gives "Sync successful" alone, without "No
    // Changes".
    if (st.objects_sent > 0 && mode != 2)
        line("\n%d object%s sent", st.objects_sent);
    if (st.objects_received > 0)
        line("\n%d object%s received", st.objects_received);
    if (st.local_objects_deleted > 0)
        line("\n%d local object%s deleted", st.local_objects_deleted);
    if (st.remote_objects_deleted > 0 && mode != 2)
        line("\n%d cloud object%s marked for deletion", st.remote_objects_deleted);
    if (st.objects_sent + st.objects_received + st.local_objects_deleted + st.remote_objects_deleted == 0)
        text += "\nNo Changes";
    return text;
}

// What one exchange carries from the request to its reply.
struct Exchange
{
    // The window that messages are shown over; it may become null while the reply is awaited.
    OV_HWND hwnd;
    // The reply may come after the anchor (a dialog) closed: then it still
    // merges, but its messages go unanchored and `done` (which refers to the
    // dialog) does not run.
    bool anchored = false;
    std::function<void()> done;
    std::string user;
    int mode = 0;

    OV_HWND anchor() const { return hwnd; }
    // True only when there was a window at the start and it has gone since; an exchange that began
    // without a window never counts as gone.
    bool anchorGone() const { return anchored && hwnd.isNull(); }
};

void finish(const std::shared_ptr<Exchange> &exchange, bool succeeded)
{
    // The flag is cleared before `done` runs, so `done` may start another sync.
    s_running = false;
    if (succeeded && exchange->done && !exchange->anchorGone()) {
        // `done` is moved out and nulled first, so it runs at most once, even if finish is reached
        // again.
        std::function<void()> done = std::move(exchange->done);
        exchange->done = nullptr;
        done();
    }
}

void fail(const std::shared_ptr<Exchange> &exchange, const char *title, const char *text)
{
    // Every failure deletes the exchange file, so the password it carries does not outlive the
    // exchange.
    deleteExchangeFile();
    if (title)
        MessageBoxOK(exchange->anchor(), title, text);
    finish(exchange, false);
}

void applySyncReply(const std::shared_ptr<Exchange> &exchange, CSerializable::InStream &in)
{
    CloudSync::Reply reply;
    // The merge reads records straight from `in`, so the stream is closed only after it.
    const bool whole = CloudSync::ReadReplyBody(in, reply);
    if (whole)
        CloudSync::MergeReply(reply, &in);
    in.Close();
    deleteExchangeFile();
    // A reply that did not read whole has merged nothing: MergeReply ran only for a whole one.
    if (!whole) {
        fail(exchange, "Sync Failed", "Data error: please try again");
        return;
    }
    // What came in reaches the files before the time that says it did.
    if (!saveAll()) {
        qCWarning(lcSyncDriver) << "The synced data could not be saved; the sync time stays as it was";
        MessageBoxOK(exchange->anchor(), "Sync Error", "Unable to write to local file");
        // The sync time is left as it was, so the next sync works from the same earlier time
        // again.
        finish(exchange, false);
        return;
    }
    // A failure here is only logged; the merged data are already saved.
    if (!CloudSync::SetLastSyncTime(exchange->user, CloudSync::state().time_of_this_sync))
        qCWarning(lcSyncDriver) << "The sync time could not be recorded";
    MessageBoxOK(exchange->anchor(), "Cloud Sync", resultMessage(exchange->mode));
    finish(exchange, true);
}

void onReply(const std::shared_ptr<Exchange> &exchange, bool ok)
{
    // This clears the busy state that onSignedIn set just before the post, on every outcome.
    if (IAppShell *shell = appShell())
        shell->clearAppBusy();
    if (!ok) {
        fail(exchange, "Sync Error", "Sync failed");
        return;
    }
    const std::string &path = CloudSync::state().sync_data_filename;
    CSerializable::InStream in;
    // The reply was written over the request file, so it is read from the same path.
    in.folder = dirname(path) + "/";
    if (!in.Open(path)) {
        // A reply file that cannot be opened fails with no message.
        fail(exchange, nullptr, nullptr);
        return;
    }
    uint32_t magic = 0;
    int32_t version = 1, reserved = 0;
    {
        CSerializable::Section head(in);
        // A reply whose first field is not the reply magic is refused before anything is merged.
        if (!head.declare_fblock(&magic, 4) || magic != CloudSync::kReplyMagic) {
            in.Close();
            fail(exchange, "Sync Failed", "Invalid response from server");
            return;
        }
        // Version and reserved are read only to move past them, and the block ends the head
        // section before the body is read.
        head.declare_fblock(&version, 4);
        head.declare_fblock(&reserved, 4);
    }
    applySyncReply(exchange, in);
}

// Creates the exchange file for the owner alone; false when it cannot.
bool createPrivateFile(const std::string &path)
{
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

void onSignedIn(const std::shared_ptr<Exchange> &exchange, CloudSync::ChangeSet &changes, double editedAfter)
{
    CloudSync::ExchangeState &st = CloudSync::state();
    // A fresh state zeroes every counter of the previous exchange.
    st = CloudSync::ExchangeState();
    st.time_of_this_sync = CHeartbeat::Timestamp();
    // In mode 2 the time file was just cleared, so `last` below reads 0 and the request asks for
    // everything. This field still holds the earlier time, which the merge uses to spot local
    // edits.
    st.last_sync_time = editedAfter;
    std::string user = exchange->user;
    // The copy of the password is overwritten with zeros once the request is written.
    std::string password = g_user_account.password;
    double last = CloudSync::GetLastSyncTime(user);
    const std::string folder = CloudSync::syncDataFolder();
    st.sync_data_filename = folder + "/" + kExchangeName;

    CSerializable::OutStream out;
    out.folder = folder + "/";
    if (!createPrivateFile(st.sync_data_filename) || !out.Open(st.sync_data_filename)) {
        fail(exchange, "Sync Error", "Unable to write to local file");
        return;
    }
    bool ok = CloudSync::WriteRequest(out, user, password, last, exchange->mode, changes);
    std::fill(password.begin(), password.end(), '\0');
    // Finish runs even when the write failed, so the stream is always closed; either failure gives
    // the same message.
    ok = out.Finish(true) && ok;
    if (!ok) {
        fail(exchange, "Sync Error", "Unable to write to local file");
        return;
    }
    if (IAppShell *shell = appShell())
        shell->setAppBusy("Syncing data");
    auto *request =
        new CWebBinaryCGI_NB(CServiceHosts::web_service_host.c_str(), CloudSync::kServicePath, false, true, 0);
    // The reply callback holds the exchange alive until the post ends.
    request->SendFile(st.sync_data_filename, [exchange](bool sent) { onReply(exchange, sent); });
}

void startSync(OV_HWND hwnd, int mode, std::function<void()> done)
{
    // A second request while one runs is refused here, before any sign-in.
    if (s_running) {
        MessageBoxOK(hwnd, "Cloud Sync", "A sync is already in progress.");
        return;
    }
    // From here on each path ends in finish or fail, and both clear the flag.
    s_running = true;
    auto exchange = std::make_shared<Exchange>();
    exchange->hwnd = hwnd;
    exchange->anchored = !hwnd.isNull();
    exchange->done = std::move(done);
    exchange->mode = mode;
    // Only the first call of the sign-in callback acts; any later call returns at once.
    auto called = std::make_shared<bool>(false);
    g_user_account.LoginIfNeeded(hwnd, [exchange, called](bool signedIn) {
        if (*called)
            return;
        *called = true;
        if (!signedIn) {
            finish(exchange, false);
            return;
        }
        exchange->user = g_user_account.user_name;
        const double last = CloudSync::GetLastSyncTime(exchange->user);
        // Ids are fixed and saved before the change set is built, so the objects that are sent
        // carry the ids already on disk.
        if (!fixIdsBeforeSending(last)) {
            MessageBoxOK(exchange->anchor(), "Sync Error", "Unable to write to local file");
            finish(exchange, false);
            return;
        }
        CloudSync::ChangeSet changes;
        CloudSync::getChangedObjects(changes, last);
        g_mark_manager.sync_mode = exchange->mode;
        // The sync mode setting is marked modified, so it is written with the next save of the
        // settings.
        if (PersistantData *p = PersistantData::find_persistor("CMarkManager:sync_mode"))
            p->modified = true;
        if (exchange->mode == 2)
            CloudSync::ClearLastSyncTime();
        onSignedIn(exchange, changes, last);
    });
}

} // namespace

namespace CloudSync {

bool isRunning() { return s_running; }

std::string syncDataFolder()
{
    const std::string folder = getAppDirectory("syncdata");
    // It holds the exchange file, which carries the password.
    ::chmod(folder.c_str(), 0700);
    return folder;
}

std::string timeFilePath(const std::string &userName)
{
    // A name that make_safe_filename leaves as it is stays plain. A changed name gets "~" and the
    // first 16 hex digits of the SHA-256 of the exact name.
    std::string name = make_safe_filename(userName);
    if (name != userName) {
        const QByteArray digest =
            QCryptographicHash::hash(QByteArray::fromStdString(userName), QCryptographicHash::Sha256).toHex();
        // '~' is never part of a safe name, so this cannot meet another
        // user's plain name.
        name += "~" + digest.left(16).toStdString();
    }
    return syncDataFolder() + "/time." + name;
}

double GetLastSyncTime(const std::string &userName)
{
    std::vector<uint8_t> bytes;
    // A missing or short file gives 0, which makes every object count as changed.
    if (!read_whole_file(timeFilePath(userName), bytes) || bytes.size() < 8)
        return 0;
    double time = 0;
    // The first 8 bytes are taken as a raw double, the same bytes SetLastSyncTime writes.
    std::memcpy(&time, bytes.data(), 8);
    return time;
}

bool SetLastSyncTime(const std::string &userName, double time)
{
    return write_file_atomically(timeFilePath(userName), &time, 8);
}

void ClearLastSyncTime() { deleteDirectorySingleLevel(getAppDirectory("syncdata")); }

void RemoveLeftovers()
{
    const std::string path = syncDataFolder() + "/" + kExchangeName;
    ::unlink(path.c_str());
    ::unlink((path + ".tmp").c_str());
}

void getChangedObjects(ChangeSet &changes, double last)
{
    for (COverlayMark *mark : g_mark_manager.marks)
        if (mark->NeedsSyncToCloud(last))
            changes.marks.push_back(mark);
    for (COverlayRoute *route : g_mark_manager.routes)
        if (route->NeedsSyncToCloud(last))
            changes.routes.push_back(route);
    for (COverlayTrack *track : g_track_manager)
        if (track->NeedsSyncToCloud(last))
            changes.tracks.push_back(track);
    const std::string folder = CIconManager::iconsFolder();
    std::vector<std::string> names;
    listDirectory(folder, names);
    // The fractional part of `last` is dropped: with `last` 500.7, a file written at 500 is not
    // sent, and one written at 501 is.
    const uint64_t since = last > 0 ? uint64_t(last) : 0;
    for (const std::string &name : names) {
        if (!isIconFile(name))
            continue;
        uint64_t written = 0;
        // A file whose write time cannot be read counts as 0, and so is never sent.
        if (!getLastWriteTime(folder + "/" + name, written))
            written = 0;
        if (written > since)
            changes.icons.insert(name);
    }
}

bool WriteRequest(CSerializable::OutStream &out, std::string user, std::string password, double last, int32_t mode,
                  ChangeSet &changes)
{
    bool ok = true;
    {
        CSerializable::Section head(out);
        uint32_t magic = kRequestMagic;
        int32_t version = 1;
        double now = state().time_of_this_sync;
        ok = head.declare_fblock(&magic, 4) && head.declare_fblock(&version, 4) && head.declare(user) &&
             head.declare(password) && head.declare_fblock(&last, 8) && head.declare_fblock(&now, 8) &&
             head.declare_fblock(&mode, 4);
    }
    // The head section holds the only use of the password, so it is zeroed as soon as that section
    // is written.
    std::fill(password.begin(), password.end(), '\0');
    // Each section is written only if the one before it succeeded.
    if (ok) {
        CSerializable::Section lists(out);
        ok = WriteSyncList(lists, changes.marks, last) && WriteSyncList(lists, changes.routes, last) &&
             WriteSyncList(lists, changes.tracks, last);
    }
    if (ok) {
        CSerializable::Section icons(out);
        ok = WriteSyncIcons(icons, changes.icons);
    }
    return ok;
}

void DoCloudSync(OV_HWND hwnd, std::function<void()> done) { startSync(hwnd, 0, std::move(done)); }
// Mode 2 makes startSync clear every sync time, so the request is built as if no sync had
// happened.
void SyncAllFromCloud(OV_HWND hwnd, std::function<void()> done) { startSync(hwnd, 2, std::move(done)); }

} // namespace CloudSync
