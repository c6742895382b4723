#pragma once
// Now and then asks an active user how the program is going and reports the
// answer to the engagement event service. A check runs only when a week has
// passed since the last one, the user has made a mark, a route or a track,
// and the file server holds the marker file of this program version. A
// satisfied user is invited to rate the program, a user with a problem is
// offered help; rating, "Never" and reporting a problem silence the check-in
// for a year. Only static members; the application object's engagement timer
// calls PromptUser.
// GUI thread only: the marker download and the event request complete
// through the event loop.
#include "core/PersistantData.h"

#include <cstdint>
#include <string>

class COrvaneAppModel;

class CUserEngagement
{
public:
    // Answers of the question, and the other events the service takes.
    enum Event : int32_t { Good = 0, AskLater = 1, Problem = 2, SafeStartReset3D = 9 };

    static constexpr int32_t kEventRequest = 0x00010017;
    static constexpr const char *kServicePath = "/cgi-bin/licapp.cgi";
    static constexpr const char *kMarkerFolder = "/download/engage-ver/";
    // The program version that names the marker file.
    static constexpr const char *kVersion = "2.2.1";
    static constexpr int kTimerMs = 60000;

    // Runs one check.
    static void PromptUser();
    // Sends one event to the engagement event service; the reply is not read.
    static void RecordEvent(int code);

    // Day number (days since 1970-01-01 UTC) until which no check runs,
    // that day included; compared unsigned.
    static int nextReq;
    // The page "Rate now" opens.
    static std::string review_link;

    struct Persistant : PersistantData
    {
        Persistant() : PersistantData("CUserEngagement") {}
        void DeclareData() override;
    };
    static Persistant persistor;

private:
    static bool userHasCreatedSomething();
    static void askTheQuestion(uint32_t today);
    static void silenceUntil(uint32_t day);
};

// The application object's engagement timer (a child named "engagementTimer"):
// one check a minute after start-up and a minute after each activation of
// the application; a deactivation within that minute cancels the check.
void setUpEngagementTimer(COrvaneAppModel *app);
