/*
 * Decides when to ask the check-in question, and asks it. PromptUser compares the stored day in
 * nextReq with today. When that day has passed and the user owns a live mark, route or track, it
 * downloads this version's marker file from the file server. Only a successful download, with
 * nothing busy, opens the question. askTheQuestion chains the follow-up dialogs and reports the
 * answer through RecordEvent. Every path that pushes the next check back goes through
 * silenceUntil, which writes nextReq to disk at once.
 */
#include "app/UserEngagement.h"

#include "app/OrvaneAppModel.h"
#include "core/MessageBox.h"
#include "core/ServiceHosts.h"
#include "core/WebBinaryCGI.h"
#include "core/WebServer.h"
#include "core/file_utils.h"
#include "core/platform_utils.h"
#include "core/utils.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayRoute.h"
#include "overlays/OverlayTrack.h"
#include "overlays/TrackManager.h"
#include "ui/OVDialog.h"

#include <QTimer>

#include <algorithm>
#include <unistd.h>

int CUserEngagement::nextReq = 0;
std::string CUserEngagement::review_link = "https://" ORVANTA_ORGANISATION_DOMAIN "/feedback/";
CUserEngagement::Persistant CUserEngagement::persistor;

void CUserEngagement::Persistant::DeclareData()
{
    // The keys under which nextReq and review_link are kept in the store named CUserEngagement.
    Declare("nextReq", nextReq);
    Declare("review_link", review_link);
}

namespace {

// True when any entry is non-null and not deleted; an empty list gives false.
template <class List>
bool holdsLiveObject(const List &list)
{
    // Deleted objects wait in the lists as tombstones until the next save.
    return std::any_of(list.begin(), list.end(), [](const auto *o) { return o && !o->isDeleted(); });
}

} // namespace

bool CUserEngagement::userHasCreatedSomething()
{
    // Short-circuits, so the track list is walked only when no live mark or route is found.
    return holdsLiveObject(g_mark_manager.marks) || holdsLiveObject(g_mark_manager.routes) ||
           holdsLiveObject(g_track_manager);
}

void CUserEngagement::silenceUntil(uint32_t day)
{
    nextReq = int(day);
    // The store is marked modified and saved at once, rather than only in the shutdown save, so
    // the new day is on disk before any dialog is answered.
    persistor.modified = true;
    PersistantData::SaveAll();
}

void CUserEngagement::PromptUser()
{
    const uint32_t today = DayNumToday();
    // The comparison is unsigned. With today 20000 and nextReq 20006, every day up to 20006
    // returns here, and 20007 is the first day to check. The initial 0 lets the first check run.
    if (uint32_t(nextReq) >= today)
        return;

    if (userHasCreatedSomething()) {
        // The download only tests whether the marker is there: a positive result means the file
        // came. The local copy is unlinked in the callback either way.
        const std::string marker = getTempFile("ver");
        auto *client = new CWebServer_NB(CServiceHosts::file_server_host.c_str(), false, true, 0);
        // Runs once: the client lets go of it before the call.
        client->releaseCallbackBeforeCall = true;
        client->resultCallback = [client, marker, today](int result) {
            // The question also needs an idle application and interface; when either is busy,
            // nothing is asked until the next check, a week later.
            if (result > 0 && theApp && theApp->busyCount() == 0 && !isUserInterfaceBusy())
                askTheQuestion(today);
            ::unlink(marker.c_str());
            client->deleteLater();
        };
        client->GetFile(std::string(kMarkerFolder) + kVersion, marker);
    }

    // This is set before the download finishes, and whether or not anything was created, so checks
    // run at most once a week; the answers below can push it to a year.
    silenceUntil(today + 6);
}

void CUserEngagement::askTheQuestion(uint32_t today)
{
    MessageBox3(
        OV_HWND(), "Quick question",
        "Thank you for using Orvanta!\n\nWe would like to just check-in and ask\nHow is it going?",
        [today](int answer) {
            if (answer == Good) {
                MessageBox3(
                    OV_HWND(), "Thanks!",
                    "Thank you for the feedback.\n\nPlease consider reviewing or rating the app in the app store.",
                    [today](int choice) {
                        // Rate now (0) and Never (2) silence for a year, counted from the day of
                        // the check; Later (1) keeps the weekly check.
                        if (choice == 0) {
                            openURL(review_link.c_str());
                            silenceUntil(today + 365);
                        } else if (choice == 2) {
                            silenceUntil(today + 365);
                        }
                    },
                    "Rate now", "Later", "Never");
            } else if (answer == Problem) {
                silenceUntil(today + 365);
                MessageBox3(OV_HWND(), "Thanks",
                            "Thank you for the feedback.\n\nWe are here to help with the online manual and FAQ, or "
                            "you can contact Technical Support",
                            [](int choice) {
                                if (choice == 0)
                                    openURL(COrvaneAppModel::helpBase.c_str());
                            },
                            "Get help", "No thanks");
            }
            // Every answer to the first dialog is reported, Ask later included.
            RecordEvent(answer);
        },
        "Good", "Ask later", "I have a problem");
}

void CUserEngagement::RecordEvent(int code)
{
    auto *request = new CWebBinaryCGI_NB(CServiceHosts::web_service_host.c_str(), kServicePath, false, true, 0);
    // The request body is two 4-byte integers in this order: the request code, then the event
    // code.
    int32_t fields[2] = {kEventRequest, int32_t(code)};
    request->declare(&fields[0], 4);
    request->declare(&fields[1], 4);
    request->Send([](CWebBinaryCGI_NB *, bool) {});
}

void setUpEngagementTimer(COrvaneAppModel *app)
{
    auto *timer = new QTimer(app);
    timer->setObjectName(QStringLiteral("engagementTimer"));
    timer->setSingleShot(true);
    timer->setInterval(CUserEngagement::kTimerMs);
    QObject::connect(timer, &QTimer::timeout, app, [] { CUserEngagement::PromptUser(); });
    // The timer is single-shot and restarts in full on each activation, so a check needs a whole
    // minute of activity. As a child of app, it is deleted with it.
    QObject::connect(app, &COrvaneAppModel::applicationDidBecomeActive, timer, [timer] { timer->start(); });
    QObject::connect(app, &COrvaneAppModel::applicationWillResignActive, timer, &QTimer::stop);
    timer->start();
}
