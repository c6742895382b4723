// A second start that hands an "ovmap://view" link to the running program:
// from starting the second process until the first one's map shows the place
// (target <= 200 ms end to end), against a second start without arguments,
// timed until it has handed over and exited. Both against the same first
// instance, in the same run.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// The running first instance, started once.
class FirstInstance
{
public:
    bool start()
    {
        // Calling this again is harmless: an instance that is still running is reused.
        if (m_process.state() == QProcess::Running)
            return true;
        m_program = qEnvironmentVariable("ORVANTA_BINARY");
        // Fails when ORVANTA_BINARY is unset or the temporary home folder could not be made.
        if (m_program.isEmpty() || !m_home.isValid())
            return false;
        m_env = QProcessEnvironment::systemEnvironment();
        // Each of these variables points to its own subfolder of the temporary folder, for example
        // <tmp>/HOME, so the instances keep their files there.
        for (const char *sub : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
            m_env.insert(sub, m_home.path() + "/" + sub);
        // This environment, key included, is what environment() hands to every second start.
        m_env.insert("ORVANTA_INSTANCE_KEY", "bench-linkhandover");
        m_env.insert("QT_LOGGING_RULES", "ov.app.debug=true");
        // The platform is set to offscreen only if the caller has not chosen one.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            m_env.insert("QT_QPA_PLATFORM", "offscreen");
        m_process.setProcessEnvironment(m_env);
        m_process.start(m_program, {});
        // Succeeds once the process has started within 30 s and "layout pass:" appears on its
        // stderr within 60 s.
        return m_process.waitForStarted(30000) && waitFor("layout pass:", 60000);
    }
    ~FirstInstance()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
    }
    // Polls stderr in 1 ms waits, appending to m_log and searching from m_seen. It fails on
    // timeout or when the process stops.
    bool waitFor(const QByteArray &line, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (m_log.indexOf(line, m_seen) < 0) {
            if (t.elapsed() > ms || m_process.state() != QProcess::Running)
                return false;
            m_process.waitForReadyRead(1);
            m_log += m_process.readAllStandardError();
        }
        // Moves past the match, so the next call needs a fresh occurrence of its line and never
        // counts an old one twice.
        m_seen = m_log.indexOf(line, m_seen) + line.size();
        return true;
    }
    QProcessEnvironment environment() const { return m_env; }
    QString program() const { return m_program; }

private:
    QTemporaryDir m_home;
    QString m_program;
    QProcessEnvironment m_env;
    QProcess m_process;
    QByteArray m_log;
    qsizetype m_seen = 0;
};

std::unique_ptr<FirstInstance> g_first;

FirstInstance *first(benchmark::State &state)
{
    if (!g_first)
        g_first = std::make_unique<FirstInstance>();
    if (!g_first->start()) {
        state.SkipWithError("set ORVANTA_BINARY to the program (the first instance did not start)");
        return nullptr;
    }
    return g_first.get();
}

void BM_SecondStartViewLinkToMapMoved(benchmark::State &state)
{
    FirstInstance *app = first(state);
    if (!app)
        return;
    int i = 0;
    for (auto _ : state) {
        // Places on the demo chart, each new, so that each run moves the map.
        const double lat = 50.74 + 0.0001 * (i % 400), lon = -1.3 + 0.0001 * (i / 400);
        ++i;
        QProcess second;
        second.setProcessEnvironment(app->environment());
        second.start(app->program(), {QString("ovmap://view?lat=%1&lon=%2&scale=50000").arg(lat).arg(lon)});
        // Timing ends when the first instance logs the centring, not when the second process
        // exits.
        const bool moved = app->waitFor("view command: map centred at ", 30000);
        // The second process's exit is awaited outside the timing, so it is not counted.
        state.PauseTiming();
        second.waitForFinished(30000);
        if (!moved)
            state.SkipWithError("the first instance's map did not move within 30 s");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SecondStartViewLinkToMapMoved)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_BareSecondStartExits(benchmark::State &state)
{
    FirstInstance *app = first(state);
    if (!app)
        return;
    for (auto _ : state) {
        QProcess second;
        second.setProcessEnvironment(app->environment());
        second.start(app->program(), {});
        // Only an exit with code 0 within 30 s counts as a handover.
        const bool ended = second.waitForFinished(30000) && second.exitCode() == 0;
        if (!ended)
            state.SkipWithError("the second start did not hand over and exit");
    }
}
BENCHMARK(BM_BareSecondStartExits)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int result = runBenchmarks(argc, argv);
    // The first instance is terminated here, while the QCoreApplication still exists.
    g_first.reset();
    return result;
}
