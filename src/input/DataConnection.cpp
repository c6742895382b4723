#include "input/DataConnection.h"
#include "input/FeedRMC_to_GPSPosition.h"
#include "input/OverlayGPSPosition.h"

#include "core/ActionSheetMenu.h"
#include "core/AppShell.h"
#include "core/file_utils.h"
#include "core/file_utils_exchange.h"
#include "core/platform_utils.h"

#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CDataConnection *CDataConnection::theConnection = nullptr;
int CDataConnection::gps_connection_type = 71;
std::list<std::string> CDataConnection::output_filters;
FILE *CDataConnection::debug_file = nullptr;
CDataConnection::Persistant CDataConnection::persistor;
CDataConnection::CConnectionType *CDataConnection::CConnectionType::first_type = nullptr;

static CDataConnection::CConnectionType theTypeNoConnection("None", 70, [] { return new CNoConnection; });

void CDataConnection::Persistant::DeclareData()
{
    Declare("gps_connection_type", gps_connection_type);
    Declare("output_filters", output_filters);
}

CDataConnection::CConnectionType::CConnectionType(const char *menuName, int id,
                                                  std::function<CDataConnection *()> m)
    : menu_name(menuName), type_id(id), make(std::move(m)), next(first_type)
{
    first_type = this;
}

CDataConnection::CDataConnection()
{
    // Whatever the new connection delivers starts a fresh talker choice.
    CFeedRMC_to_GPSPosition::the_feed.reset();
}

CDataConnection::~CDataConnection()
{
    // The debug log belongs to the running connection: one dropped while
    // being set up leaves it open.
    if (theConnection == this)
        stopDebug(OV_HWND());
}

bool CDataConnection::typeIsValid(int id)
{
    for (CConnectionType *t = CConnectionType::first_type; t; t = t->next)
        if (t->type_id == id)
            return true;
    return false;
}

CDataConnection *CDataConnection::Create(int id)
{
    // An unknown id takes the default kind, and "None" while that is absent.
    if (!typeIsValid(id))
        id = typeIsValid(71) ? 71 : 70;
    for (CConnectionType *t = CConnectionType::first_type; t; t = t->next)
        if (t->type_id == id) {
            CDataConnection *c = t->make();
            c->type_id = id;
            return c;
        }
    return nullptr;
}

void CDataConnection::setupOutput(CDataConnection *c)
{
    if (output_filters.empty() || !c->hasOutput()) {
        c->DetachListener();
        if (Listener<CNMEA_Raw>::pDatasource && !Listener<CNMEA_Raw>::pDatasource->hasListeners()) {
            delete Listener<CNMEA_Raw>::pDatasource;
            Listener<CNMEA_Raw>::pDatasource = nullptr;
        }
    }
    for (const std::string &rule : output_filters)
        c->output_filter.add(rule.c_str());
}

void CDataConnection::replace(CDataConnection *c)
{
    if (theConnection) {
        theConnection->Close();
        delete theConnection;
    }
    theConnection = c;
}

void CDataConnection::CreateConnection()
{
    replace(nullptr);
    theConnection = Create(gps_connection_type);
    setupOutput(theConnection);
    theConnection->Open();
    SetStatusMessage(theConnection->status.c_str());
}

void CDataConnection::SelectConnectionType(OV_HWND anchor, const std::function<void(bool)> &done)
{
    // The entries share one guard; when the menu goes without a choice, the
    // last entry's copy ends and reports the dismissal.
    struct Dismissal
    {
        std::function<void(bool)> done;
        bool chosen = false;
        ~Dismissal()
        {
            if (!chosen && done)
                done(false);
        }
    };
    auto guard = std::make_shared<Dismissal>();
    guard->done = done;
    auto menu = std::make_unique<CActionSheetMenu>("GPS Connection");
    for (CConnectionType *t = CConnectionType::first_type; t; t = t->next) {
        if (t->type_id <= 0)
            continue;
        menu->Add(t->menu_name, [anchor, t, guard] {
            guard->chosen = true;
            onConnectionSelected(anchor, t, guard->done);
        }, t->type_id == gps_connection_type ? 5 : 0);
    }
    menu.release()->ShowMenu(anchor);
}

void CDataConnection::onConnectionSelected(OV_HWND anchor, CConnectionType *type,
                                           const std::function<void(bool)> &done)
{
    // The new connection is set up on the side: the running one keeps
    // delivering until the set-up is accepted, and stays when it is not.
    // The saved kind stays the last one that opened until the new one opens.
    struct Pending
    {
        CDataConnection *connection = nullptr;
        ~Pending() { delete connection; }
    };
    auto pending = std::make_shared<Pending>();
    pending->connection = Create(type->type_id);
    CDataConnection *configured = pending->connection;
    configured->Configure(anchor, [pending, type, done](bool ok) {
        CDataConnection *c = std::exchange(pending->connection, nullptr);
        if (!c)
            return;
        if (!ok) {
            delete c;
            done(false);
            return;
        }
        replace(c);
        // The running one kept choosing talkers while this was set up.
        CFeedRMC_to_GPSPosition::the_feed.reset();
        setupOutput(c);
        const bool opened = c->Open();
        if (opened) {
            gps_connection_type = type->type_id;
            persistor.modified = true;
            PersistantData::SaveAll();
        }
        SetStatusMessage(c->status.c_str());
        done(opened);
    });
}

void CDataConnection::AppWasPaused()
{
    UpdatedBackgroundSettings();
    // On a desktop the application is "inactive" whenever another window has
    // the focus: the connection keeps running.
    if (theConnection)
        theConnection->ContinueWhilePaused();
}

void CDataConnection::AppWasResumed()
{
    if (!theConnection)
        CreateConnection();
    else if (!theConnection->closed)
        theConnection->resumeFromBackground();
}

void CDataConnection::AppWasDestroyed() { replace(nullptr); }

void CDataConnection::addOutputFilter(const std::string &rule)
{
    output_filters.push_back(rule);
    persistor.modified = true;
    PersistantData::SaveAll();
}

void CDataConnection::clearOutputFilters()
{
    output_filters.clear();
    persistor.modified = true;
    PersistantData::SaveAll();
}

void CDataConnection::OnUpdate(CNMEA_Raw &raw)
{
    if (raw.source_connection == this)
        return;
    bool verdict = false;
    output_filter.apply(raw.text, verdict);
    if (verdict)
        Output(raw.text);
}

std::string CDataConnection::debugFilePath() { return getTmpDirectory() + "/nmea_debug.txt"; }

void CDataConnection::startDebug()
{
    if (debug_file)
        return;
    const std::string path = debugFilePath();
    // The temporary folder may be shared: never follow a link planted there,
    // and keep the received lines to the user.
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        qCDebug(lcNmea) << "cannot create the NMEA debug log" << path.c_str();
        return;
    }
    debug_file = ::fdopen(fd, "w");
    if (!debug_file)
        ::close(fd);
}

void CDataConnection::stopDebug(OV_HWND anchor)
{
    if (!debug_file)
        return;
    std::fclose(debug_file);
    debug_file = nullptr;
    if (!anchor)
        return;
    ExportFileAs(anchor, "text/plain", "nmea_debug.txt", [](const std::string &chosen) {
        if (!chosen.empty())
            rename(debugFilePath(), chosen);
        return true;
    });
}

void CDataConnection::DebugLog(const char *text)
{
    if (!debug_file)
        return;
    std::fputs(text, debug_file);
    std::fputc('\n', debug_file);
}

// The kinds and output feeds live in files of their own; naming them here
// keeps them in every program that has a connection.
#include "input/Feed_AutopilotRMB.h"
#include "input/TrueWind.h"
extern CDataConnection::CConnectionType theTypeSerial, theTypeTCPIP, theTypeUDP, theTypeSimulation,
    theTypeLocation, theTypeIPLocation;
extern const void *const kConnectionKindsAndFeeds[];
const void *const kConnectionKindsAndFeeds[] = {&theTypeNoConnection, &theTypeSerial, &theTypeTCPIP, &theTypeUDP,
                                                &theTypeSimulation, &theTypeLocation, &theTypeIPLocation,
                                                &CFeed_AutopilotRMB::the_Feed_AutopilotRMB,
                                                &Feed_TrueWind_from_MWD::the_Feed_TrueWind_from_MWD,
                                                &CMastRotationFromXDR::the_Feed_MastRotation};
