// Cloud sync: writing the request file of 100,000 marks and 1,000 tracks of
// 1,000 points (with fsync), and reading and merging a reply of the same
// objects, into empty lists (every object new) and into lists that hold them
// already (every object replaced in place).
//
// Targets: the request <= 1 s; each merge <= 1 s. The transfer is not part of
// either. Beside them, for the record: a whole sync of all of it against the
// local test server's sync service over HTTPS on loopback. The references
// of the same run: writing as many bytes as the request to a file (with
// fsync), and reading the reply file whole into memory.
#include "core/Heartbeat.h"
#include "core/PersistantData.h"
#include "overlays/CloudSync.h"
#include "overlays/MarkManager.h"
#include "overlays/TrackManager.h"

#include "BenchMain.h"

#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cmath>

#include <fcntl.h>
#include <unistd.h>

#ifdef ORVANTA_BENCH_RIG
#include "core/NetworkTestHooks.h"
#include "core/ServiceHosts.h"
#include "overlays/UserAccount.h"
#include "support/Rig.h"
#endif

namespace {

std::string g_folder;

void fillManagers(int marks = 100000, int tracks = 1000)
{
    g_mark_manager.ClearAll();
    g_track_manager.ClearAll();
    QRandomGenerator rng(5);
    for (int i = 0; i < marks; ++i) {
        auto *mark = new COverlayMark;
        mark->name = "Mark " + std::to_string(i);
        mark->lat = 50 + rng.bounded(1.0);
        mark->lon = -1 + rng.bounded(1.0);
        mark->description = "A mark of the benchmark";
        mark->object_id = uint64_t(i) + 1; // the same ids at every fill
        g_mark_manager.marks.push_back(mark);
    }
    for (int i = 0; i < tracks; ++i) {
        auto *track = new COverlayTrack;
        track->name = "Track " + std::to_string(i);
        double lat = 50 + rng.bounded(1.0), lon = -1 + rng.bounded(1.0), heading = 0;
        for (int k = 0; k < 1000; ++k) {
            heading += rng.bounded(40.0) - 20;
            lat += 10 * std::cos(heading * M_PI / 180) / 111200;
            lon += 10 * std::sin(heading * M_PI / 180) / 71500;
            track->addPoint(CTrackPoint{lat, lon, 1.7e9 + k, float(rng.bounded(100.0)), 0}, false);
        }
        track->object_id = uint64_t(i) + 1000001;
        g_track_manager.push_back(track);
    }
}

// The request, as the driver writes it; false when a write failed.
bool writeRequest(const std::string &path, CloudSync::ChangeSet &changes)
{
    CloudSync::ExchangeState &st = CloudSync::state();
    st = CloudSync::ExchangeState();
    st.time_of_this_sync = CHeartbeat::Timestamp();
    CSerializable::OutStream out;
    if (!out.Open(path))
        return false;
    const bool ok = CloudSync::WriteRequest(out, "bench", "bench-password", 0, 0, changes);
    return out.Finish(true) && ok;
}

// A reply carrying the same objects.
bool writeReply(const std::string &path, CloudSync::ChangeSet &changes)
{
    CSerializable::OutStream out;
    if (!out.Open(path))
        return false;
    {
        CSerializable::Section head(out);
        uint32_t magic = CloudSync::kReplyMagic;
        int32_t version = 1, reserved = 0;
        head.declare_fblock(&magic, 4);
        head.declare_fblock(&version, 4);
        head.declare_fblock(&reserved, 4);
    }
    bool ok;
    {
        CSerializable::Section lists(out);
        ok = CloudSync::WriteSyncList(lists, changes.marks, 0) && CloudSync::WriteSyncList(lists, changes.routes, 0) &&
             CloudSync::WriteSyncList(lists, changes.tracks, 0);
    }
    {
        CSerializable::Section icons(out);
        int32_t none = 0;
        icons.declare_fblock(&none, 4);
    }
    return out.Finish(true) && ok;
}

void BM_WriteSyncRequest(benchmark::State &state)
{
    fillManagers();
    CloudSync::ChangeSet changes;
    CloudSync::getChangedObjects(changes, 0);
    const std::string path = g_folder + "/request.ovsync";
    for (auto _ : state)
        if (!writeRequest(path, changes))
            state.SkipWithError("the request was not written");
    state.counters["objects"] = double(changes.marks.size() + changes.tracks.size());
}
BENCHMARK(BM_WriteSyncRequest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Arg 0: into empty lists; 1: into lists that hold every object.
void BM_MergeSyncReply(benchmark::State &state)
{
    fillManagers();
    const std::string path = g_folder + "/reply.ovsync";
    {
        CloudSync::ChangeSet changes;
        CloudSync::getChangedObjects(changes, 0);
        CloudSync::state().time_of_this_sync = CHeartbeat::Timestamp();
        if (!writeReply(path, changes)) {
            state.SkipWithError("the reply was not written");
            return;
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        if (state.range(0) == 0) {
            g_mark_manager.ClearAll();
            g_track_manager.ClearAll();
        } else {
            fillManagers();
        }
        CloudSync::ExchangeState &st = CloudSync::state();
        st = CloudSync::ExchangeState();
        st.time_of_this_sync = CHeartbeat::Timestamp();
        st.last_sync_time = st.time_of_this_sync;
        state.ResumeTiming();
        CSerializable::InStream in;
        bool ok = in.Open(path);
        {
            CSerializable::Section head(in);
        }
        CloudSync::Reply reply;
        ok = ok && CloudSync::ReadReplyBody(in, reply);
        if (ok)
            CloudSync::MergeReply(reply, &in);
        if (!ok || g_mark_manager.marks.size() != 100000 || g_track_manager.size() != 1000) {
            state.SkipWithError("the reply did not merge");
            break;
        }
    }
}
BENCHMARK(BM_MergeSyncReply)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

off_t fileSize(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const off_t size = fd >= 0 ? ::lseek(fd, 0, SEEK_END) : -1;
    if (fd >= 0)
        ::close(fd);
    return size;
}

// The reference of the request: the same number of bytes written and synced.
void BM_ReferenceWriteBytes(benchmark::State &state)
{
    fillManagers();
    CloudSync::ChangeSet changes;
    CloudSync::getChangedObjects(changes, 0);
    const std::string request = g_folder + "/request.ovsync";
    if (!writeRequest(request, changes)) {
        state.SkipWithError("the request was not written");
        return;
    }
    const std::vector<char> bytes(size_t(fileSize(request)), 'x');
    const std::string path = g_folder + "/plain.bin";
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        size_t done = 0;
        while (fd >= 0 && done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, std::min<size_t>(bytes.size() - done, 1 << 20));
            if (n <= 0)
                break;
            done += size_t(n);
        }
        const bool ok = fd >= 0 && done == bytes.size() && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!ok) {
            state.SkipWithError("the bytes were not written");
            break;
        }
    }
    state.counters["MB"] = double(bytes.size()) / 1e6;
}
BENCHMARK(BM_ReferenceWriteBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The reference of the merge: the reply file read whole into memory (into a
// buffer made beforehand: fresh pages cost more than the read here).
void BM_ReferenceReadReply(benchmark::State &state)
{
    const std::string path = g_folder + "/reply.ovsync";
    if (fileSize(path) <= 0) {
        state.SkipWithError("no reply file (run the merge benchmark first)");
        return;
    }
    std::vector<char> bytes(size_t(fileSize(path)));
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        size_t done = 0;
        while (fd >= 0 && done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        if (fd >= 0)
            ::close(fd);
        if (done != bytes.size()) {
            state.SkipWithError("the reply was not read");
            break;
        }
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["MB"] = double(fileSize(path)) / 1e6;
}
BENCHMARK(BM_ReferenceReadReply)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

#ifdef ORVANTA_BENCH_RIG
// Everything sent and everything answered (the sync of all), on loopback;
// the argument is the number of marks, with a track for every 100 of them:
// 100,000 is the whole set of the targets above.
void BM_FullSyncLoopback(benchmark::State &state)
{
    QTemporaryDir root;
    ovtest::Rig rig(root.path(), {QString::fromStdString(CServiceHosts::web_service_host)});
    if (!rig.isRunning() || !rig.routeHost(CServiceHosts::web_service_host)) {
        state.SkipWithError("no server");
        return;
    }
    fillManagers(int(state.range(0)), int(state.range(0) / 100));
    g_user_account.user_name = "bench";
    g_user_account.password = "bench-password";
    for (auto _ : state) {
        state.PauseTiming();
        CloudSync::ClearLastSyncTime(); // everything goes out every time
        state.ResumeTiming();
        CloudSync::SyncAllFromCloud(OV_HWND(), {});
        ovtest::waitUntil([] { return !CloudSync::isRunning(); });
        if (CloudSync::GetLastSyncTime("bench") == 0) {
            qWarning() << rig.requests().size() << rig.command({{"cmd", "sync_log"}});
            state.SkipWithError("the sync failed");
            break;
        }
    }
    const QList<ovtest::Rig::Request> posts = rig.requests();
    if (!posts.isEmpty())
        state.counters["request_MB"] = double(posts.last().body.size()) / 1e6;
}
BENCHMARK(BM_FullSyncLoopback)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
#endif

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    g_folder = dir.path().toStdString();
    g_track_manager.folder = g_folder;
    g_mark_manager.folder = g_folder;
    PersistantData::LoadAll("bench_cloudsync");
    const int result = runBenchmarks(argc, argv);
    g_mark_manager.ClearAll();
    g_track_manager.ClearAll();
    return result;
}
