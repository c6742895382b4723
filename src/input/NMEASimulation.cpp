#include "input/NMEASimulation.h"
#include "input/OverlayGPSPosition.h"

#include "core/AppShell.h"
#include "core/file_utils.h"
#include "core/file_utils_exchange.h"

#include <QFileInfo>

std::string CNMEASimulation::filename;
CNMEASimulation::Persistant CNMEASimulation::persistor;

CDataConnection::CConnectionType theTypeSimulation("Simulation File", 74, [] { return new CNMEASimulation; });

void CNMEASimulation::Persistant::DeclareData() { Declare("filename", filename); }

CNMEASimulation::CNMEASimulation() : CHeartbeat::Counter(kTicks)
{
    simulated = true;
    debug_capable = false;
}

CNMEASimulation::~CNMEASimulation() { Close(); }

void CNMEASimulation::Configure(OV_HWND anchor, const std::function<void(bool)> &done)
{
    // NMEA captures come as .nmea, .log and .txt, and under any name.
    ImportFile(anchor, "text/plain", "nmea,log,txt,*", [done](const std::string &path) {
        const bool exists = !path.empty() && QFileInfo(QString::fromStdString(path)).isFile();
        // A cancelled choice keeps the file replayed so far.
        if (exists) {
            filename = path;
            persistor.modified = true;
            PersistantData::SaveAll();
        }
        done(exists);
        return exists;
    });
}

void CNMEASimulation::restartTrack()
{
    COverlayGPSPosition::theLatestPosition.reset_history();
    if (ISimulationTracks *tracks = simulationTracks())
        tracks->startSimulation();
}

bool CNMEASimulation::Open()
{
    file = filename.empty() ? nullptr : std::fopen(filename.c_str(), "rb");
    lines_this_pass = 0;
    if (!file) {
        // No simulation track is started that nothing would end.
        status = "Simulation file error";
        qCDebug(lcNmea) << "cannot open the replay file" << filename.c_str();
        return false;
    }
    restartTrack();
    closed = false;
    status.clear();
    return true;
}

void CNMEASimulation::Close()
{
    if (!file)
        return;
    COverlayGPSPosition::theLatestPosition.reset_history();
    if (ISimulationTracks *tracks = simulationTracks())
        tracks->endSimulation();
    std::fclose(file);
    file = nullptr;
}

bool CNMEASimulation::read_line()
{
    int c;
    do {
        c = std::getc(file);
        if (c == EOF)
            return false;
    } while (c != '$' && c != '!');
    int n = 0;
    line[n++] = char(c);
    while (n < kLineBuffer) {
        c = std::getc(file);
        if (c == EOF || c == '\r' || c == '\n' || c == 0xFF)
            break;
        line[n++] = char(c);
    }
    line[n] = 0;
    ++lines_this_pass;
    return true;
}

void CNMEASimulation::fail()
{
    // A pass without a single sentence, or a file that cannot be read:
    // looping on would restart the track many times a second for nothing.
    const bool readError = file && std::ferror(file);
    Close();
    closed = true;
    status = "Simulation file error";
    qCDebug(lcNmea) << (readError ? "the replay file cannot be read" : "no sentence in the replay file")
                    << filename.c_str();
    SetStatusMessage(status.c_str());
}

void CNMEASimulation::OnHeartbeat()
{
    if (!file)
        return;
    position_seen = false;
    for (int i = 0; i < kLinesPerTick && !position_seen; ++i) {
        if (read_line()) {
            CNMEASentence::DispatchSentence(line, this);
            continue;
        }
        // A read error is no end of the file: starting over would replay
        // the part before it again and again.
        if (lines_this_pass == 0 || std::ferror(file)) {
            fail();
            return;
        }
        std::rewind(file);
        lines_this_pass = 0;
        restartTrack();
    }
}
