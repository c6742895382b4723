// Saved data: a serialised file of 1,000,000 records of 32 bytes written and
// read (one section around them all, and one section per record), and the
// settings file with 2,000 keys loaded and saved.
//
// Targets: serialised write and read >= 500 MB/s, excluding fsync (the
// bytes_per_second of the Write/Read runs); settings load and save <= 5 ms
// each (the save includes re-reading the file, the temporary file, fsync and
// the rename).
#include "core/PersistantData.h"
#include "core/Serializable.h"
#include "core/platform_utils.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// The record is two doubles (16 bytes) and four 4-byte fields (16 bytes), so there is no padding.
// The static_assert guards the 32 bytes that each declare_fblock of a record moves.
struct Record
{
    double lat, lon;
    int32_t id, flags;
    float speed;
    int32_t time;
};
static_assert(sizeof(Record) == 32);

constexpr int kRecords = 1000000;

// The same Serialize both writes and reads. It declares the count first, then each record in
// place. With sectionPerRecord, each record gets its own nested Section; otherwise all records go
// inside the outer one.
struct Track : CSerializable
{
    std::vector<Record> records;
    bool sectionPerRecord = false;
    bool Serialize(IOStream &s) override
    {
        Section all(s);
        int32_t count = int32_t(records.size());
        // The count comes before the records, so when reading it already holds the stored number
        // when records is resized. A reader needs the same sectionPerRecord as the writer, because
        // the section layouts differ.
        if (!all.declare_fblock(&count, 4))
            return false;
        if (s.isReading())
            records.resize(size_t(count));
        for (Record &r : records) {
            if (sectionPerRecord) {
                Section one(s);
                if (!one.declare_fblock(&r, sizeof r))
                    return false;
            } else if (!all.declare_fblock(&r, sizeof r)) {
                return false;
            }
        }
        return true;
    }
};

// The folder of the track and the settings file, removed when the program ends.
struct BenchFolder
{
    std::string path;
    // Removal errors go into the error code and are ignored, so the destructor never throws at
    // program end.
    ~BenchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

std::string benchFolder()
{
    // The folder is created once, on the first call. Its name carries the process id, and
    // XDG_DATA_HOME is overwritten to point at it.
    static const BenchFolder folder = [] {
        std::string f = std::filesystem::temp_directory_path().string() + "/ovbench_persist_" + std::to_string(::getpid());
        std::filesystem::create_directories(f);
        ::setenv("XDG_DATA_HOME", f.c_str(), 1);
        return BenchFolder{f};
    }();
    return folder.path;
}

Track makeTrack(bool sectioned)
{
    Track t;
    t.sectionPerRecord = sectioned;
    t.records.resize(kRecords);
    for (int i = 0; i < kRecords; ++i)
        t.records[size_t(i)] = Record{50.0 + i * 1e-6, -1.0 - i * 1e-6, i, i & 7, 5.5f, 1700000000 + i};
    return t;
}

void BM_SerialisedWrite(benchmark::State &state)
{
    Track t = makeTrack(state.range(0) != 0);
    const std::string path = benchFolder() + "/track.ovtf";
    int64_t bytes = 0;
    for (auto _ : state) {
        // As in a save, the temporary file is new: no old blocks to truncate.
        state.PauseTiming();
        // The old file is removed with timing paused, so only the write of a new file is measured.
        std::remove(path.c_str());
        state.ResumeTiming();
        CSerializable::OutStream out;
        out.Open(path);
        t.Serialize(out);
        // The stream position, read before Finish, is the number of serialised bytes.
        bytes = out.position();
        if (!out.Finish(false))
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_SerialisedWrite)->Arg(0)->Arg(1)->ArgName("sectionPerRecord")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SerialisedRead(benchmark::State &state)
{
    Track t = makeTrack(state.range(0) != 0);
    const std::string path = benchFolder() + "/track_read.ovtf";
    // The file is written once, outside the timed loop; each round only reads it.
    t.WriteFile(path);
    int64_t bytes = 0;
    for (auto _ : state) {
        Track r;
        // Copied so the reader expects the same sections the file was written with.
        r.sectionPerRecord = t.sectionPerRecord;
        CSerializable::InStream in;
        in.Open(path);
        if (!r.Serialize(in) || r.records.size() != size_t(kRecords))
            state.SkipWithError("read failed");
        bytes = in.position();
        benchmark::DoNotOptimize(r.records.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_SerialisedRead)->Arg(0)->Arg(1)->ArgName("sectionPerRecord")->Unit(benchmark::kMillisecond)->UseRealTime();

// 20 components of 100 settings each: ints, texts and doubles.
struct Component : PersistantData
{
    explicit Component(const std::string &name) : PersistantData(name.c_str())
    {
        for (int i = 0; i < 100; ++i) {
            names.push_back("setting_" + std::to_string(i));
            ints.push_back(i * 7919);
            texts.push_back("value " + std::to_string(i) + " & more");
            reals.push_back(i * 0.125);
        }
    }
    void DeclareData() override
    {
        // Setting i is declared as an int when i % 3 is 0, a text when it is 1, and a double when
        // it is 2. So setting_4 is "value 4 & more", setting_5 is 0.625, and each component has 34
        // ints, 33 texts and 33 doubles.
        for (int i = 0; i < 100; ++i) {
            if (i % 3 == 0)
                Declare(names[size_t(i)].c_str(), ints[size_t(i)]);
            else if (i % 3 == 1)
                Declare(names[size_t(i)].c_str(), texts[size_t(i)]);
            else
                Declare(names[size_t(i)].c_str(), reals[size_t(i)]);
        }
    }
    std::vector<std::string> names;
    std::vector<int> ints;
    std::vector<std::string> texts;
    std::vector<double> reals;
};

std::vector<std::unique_ptr<Component>> &components()
{
    // Built once. benchFolder runs first, so XDG_DATA_HOME is set before any component exists. The
    // 20 components are named CBenchComponent0 to CBenchComponent19.
    static std::vector<std::unique_ptr<Component>> all = [] {
        benchFolder();
        std::vector<std::unique_ptr<Component>> v;
        for (int c = 0; c < 20; ++c)
            v.push_back(std::make_unique<Component>("CBenchComponent" + std::to_string(c)));
        return v;
    }();
    return all;
}

void markAll()
{
    // Every component's modified flag is set before each save round.
    for (auto &c : components())
        c->modified = true;
}

void BM_SettingsSave2000(benchmark::State &state)
{
    components();
    // Loading once before the loop puts the stored values in place before the first timed save.
    PersistantData::LoadAll("bench");
    for (auto _ : state) {
        markAll();
        if (!PersistantData::SaveAll())
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SettingsSave2000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SettingsLoad2000(benchmark::State &state)
{
    components();
    PersistantData::LoadAll("bench");
    markAll();
    // A save before timing means each timed load reads a file holding all 2,000 keys.
    PersistantData::SaveAll();
    for (auto _ : state)
        PersistantData::LoadAll("bench");
}
BENCHMARK(BM_SettingsLoad2000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
