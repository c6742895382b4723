#pragma once
// The one current data connection: the abstract base of every connection
// kind, the registry of kinds by their stable type ids, the lifecycle hooks
// the application calls, NMEA output through the output filter and the NMEA
// debug log "nmea_debug.txt".
// GUI thread only.
#include "input/NMEASentence.h"

#include "core/OV_HWND.h"
#include "core/PersistantData.h"

#include <cstdio>
#include <functional>
#include <list>
#include <string>

class CDataConnection : public Listener<CNMEA_Raw>
{
public:
    CDataConnection();
    virtual ~CDataConnection();

    void OnUpdate(CNMEA_Raw &raw) override;
    virtual void Configure(OV_HWND anchor, const std::function<void(bool)> &done) { done(true); }
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual bool Output(const char *text) { return false; }
    virtual bool hasOutput() { return false; }
    virtual void ContinueWhilePaused() {}
    virtual void resumeFromBackground() {}

    // One registered kind.
    class CConnectionType
    {
    public:
        CConnectionType(const char *menuName, int id, std::function<CDataConnection *()> make);
        const char *menu_name;
        int type_id;
        std::function<CDataConnection *()> make;
        CConnectionType *next;
        static CConnectionType *first_type;
    };

    static CDataConnection *Create(int id);
    static void CreateConnection();
    static void SelectConnectionType(OV_HWND anchor, const std::function<void(bool)> &done);
    static void onConnectionSelected(OV_HWND anchor, CConnectionType *type, const std::function<void(bool)> &done);
    static void AppWasPaused();
    static void AppWasResumed();
    static void AppWasDestroyed();
    static void UpdatedBackgroundSettings() {}
    static void addOutputFilter(const std::string &rule);
    static void clearOutputFilters();
    static bool typeIsValid(int id);
    static bool hasBuiltinCompass() { return false; }

    static void startDebug();
    static void stopDebug(OV_HWND anchor);
    static bool isDebugging() { return debug_file != nullptr; }
    static void DebugLog(const char *text);
    static std::string debugFilePath();

    bool closed = true;
    std::string status;
    bool debug_capable = false;
    bool simulated = false;
    CNMEA_filter input_filter;
    CNMEA_filter output_filter;
    int type_id = 0;

    static CDataConnection *theConnection;
    static int gps_connection_type;
    static std::list<std::string> output_filters;
    static FILE *debug_file;

    class Persistant : public PersistantData
    {
    public:
        Persistant() : PersistantData("CDataConnection") {}
        void DeclareData() override;
    };
    static Persistant persistor;

private:
    static void setupOutput(CDataConnection *connection);
    static void replace(CDataConnection *connection);
};

// The kind "None": opens at once and carries nothing.
class CNoConnection : public CDataConnection
{
public:
    bool Open() override
    {
        closed = false;
        return true;
    }
    void Close() override {}
};
