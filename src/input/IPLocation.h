#pragma once
// The "IP Location" connection (type id 140): asks the account web service
// once, each time it is opened, for the approximate position of the
// machine's network address and places the own ship there, without a fix
// and with an accuracy of 10 km. A reply that arrives after the user chose
// another kind, a failed or short reply and a position or time that cannot
// be are ignored.
// GUI thread only.
#include "input/DataConnection.h"

#include <QObject>

class CWebBinaryCGI_NB;

class CIPLocation : public CDataConnection, public QObject
{
public:
    static constexpr int32_t kRequestCode = 24;
    static constexpr float kAccuracy = 10000; // metres
    static constexpr const char *kPath = "/cgi-bin/licapp.cgi";

    bool Open() override
    {
        poll();
        return true;
    }
    void Close() override {}

    // Sends one request.
    void poll();
    // The reply: applies it to the own ship when it is sound and this kind is
    // still the current connection.
    static void onReply(CWebBinaryCGI_NB *request, bool ok);
    // Replies handled so far, whatever became of them.
    static inline int replies = 0;
};
