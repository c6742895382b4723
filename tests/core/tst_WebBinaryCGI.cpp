/*
 * Drives CWebBinaryCGI_NB requests against a local Rig that answers for the two invalid host
 * names. Each test checks both the reply the caller sees and the request the server recorded.
 * Requests are created with new and never deleted by the tests: each deletes itself after its
 * callback, which QPointer watches for. A request body is built with the same declare calls as a
 * CTypeFileOut, so the posted bytes can be compared with a file written the same way. Faults are
 * installed per test through rig->fault.
 */
#include "core/NetworkTestHooks.h"
#include "core/PersistantData.h"
#include "core/ServiceHosts.h"
#include "core/file_utils.h"
#include "core/platform_utils.h"
#include "core/TypeFileOut.h"
#include "core/WebBinaryCGI.h"
#include "support/Rig.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using ovtest::Rig;
using ovtest::waitUntil;

namespace {

// The .invalid top-level domain never resolves publicly, so only the Rig's routing reaches these
// hosts.
const char *kHost = "services.orvane.invalid";
const char *kConfiguredHost = "api.configured.invalid";

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// "OVTA/2.2.1-<ID>/<VERSION_ID>" from the system's own os-release.
QByteArray expectedUserAgent()
{
    QByteArray id, version;
    // Takes the text after the first '=' with quotes removed. Only the ID and VERSION_ID lines are
    // kept, and a missing line leaves its part empty.
    for (const QByteArray &line : readFile("/etc/os-release").split('\n')) {
        const QByteArray value = line.mid(line.indexOf('=') + 1).replace("\"", "");
        if (line.startsWith("ID="))
            id = value;
        else if (line.startsWith("VERSION_ID="))
            version = value;
    }
    return "OVTA/2.2.1-" + id + "/" + version;
}

// The request fields every test writes.
template <class Stream>
void writeFields(Stream &s)
{
    int32_t id = 0x2097BE28;
    std::string name = "Bay \xC3\xA9";
    s.declaremagic(0x2097BE28);
    s.declare(&id, 4);
    s.declare(name);
}

} // namespace

class tst_WebBinaryCGI : public QObject
{
    Q_OBJECT
    std::unique_ptr<Rig> rig;
    QTemporaryDir served;
    QTemporaryDir work;

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        // A zero-length file that the server returns as an empty reply, used by sendFile.
        QFile empty(served.filePath("empty.cgi"));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        rig = std::make_unique<Rig>(served.path(), QStringList{kHost, kConfiguredHost});
        QVERIFY(rig->isRunning());
        QVERIFY(rig->routeHost(kHost));
        QVERIFY(rig->routeHost(kConfiguredHost));
    }
    void init() { rig->clear(); }

    // HTTPS POST on the default port of the service host; the server sees the
    // typed-stream bytes and the headers; the echoed reply reads back.
    void postAndReadReply()
    {
        auto *req = new CWebBinaryCGI_NB(kHost, "/cgi-bin/licapp.cgi", false, true, 0);
        // Turns null once the request deletes itself after its callback.
        QPointer<CWebBinaryCGI_NB> alive(req);
        writeFields(*req);
        QVERIFY(req->good());
        int calls = 0;
        bool okSeen = false, fieldsRead = false, pastEnd = true;
        req->Send([&](CWebBinaryCGI_NB *r, bool ok) {
            ++calls;
            okSeen = ok;
            int32_t magicAndId[2] = {};
            std::string name;
            // The first eight bytes hold the magic and the id; the id sits in the second slot.
            fieldsRead = r->get_data(magicAndId, 8) && r->get(name) && magicAndId[1] == 0x2097BE28
                         && name == "Bay \xC3\xA9" && r->good();
            char extra;
            // One more byte must not exist, proving the reply ends with the fields.
            pastEnd = r->get_data(&extra, 1);
        });
        // Waits both for the callback and for deletion, so a request that stayed alive would fail
        // here.
        QVERIFY(waitUntil([&] { return calls > 0 && !alive; }));
        QCOMPARE(calls, 1);
        QVERIFY(okSeen);
        QVERIFY(fieldsRead);
        QVERIFY(!pastEnd);

        const QString ref = work.filePath("ref.bin");
        {
            CTypeFileOut out(ref.toStdString());
            writeFields(out);
            QVERIFY(out.Close());
        }
        const auto reqs = rig->requests();
        QCOMPARE(reqs.size(), 1);
        QCOMPARE(reqs[0].method, QString("POST"));
        QCOMPARE(reqs[0].path, QString("/cgi-bin/licapp.cgi"));
        QVERIFY(reqs[0].tls);
        QCOMPARE(reqs[0].header("Host"), QByteArray(kHost));
        QCOMPARE(reqs[0].header("User-Agent"), expectedUserAgent());
        QCOMPARE(reqs[0].header("Content-Type"), QByteArray("application/binary"));
        // The posted body must equal, byte for byte, what CTypeFileOut writes for the same fields.
        QCOMPARE(reqs[0].body, readFile(ref));
    }

    // Errors: ok false, the reply body followed by one zero byte, deleted after.
    void failures_data()
    {
        QTest::addColumn<QJsonObject>("rule");
        QTest::addColumn<int>("port");
        QTest::addColumn<QByteArray>("bodyStart");
        QTest::newRow("500") << QJsonObject{{"path", "/svc"}, {"status", 500}} << 0 << QByteArray("status 500\n");
        QTest::newRow("dropped") << QJsonObject{{"path", "/svc"}, {"drop", true}} << 0 << QByteArray();
        // Port 1 has nothing listening, so the connection fails before any reply.
        QTest::newRow("unreachable") << QJsonObject() << 1 << QByteArray();
    }
    void failures()
    {
        QFETCH(QJsonObject, rule);
        QFETCH(int, port);
        QFETCH(QByteArray, bodyStart);
        if (!rule.isEmpty())
            QVERIFY(rig->fault(rule));
        // Plain HTTP to the rig's own port, unless the row gives a port.
        auto *req = new CWebBinaryCGI_NB("127.0.0.1", "/svc", false, false, port ? port : rig->httpPort());
        QPointer<CWebBinaryCGI_NB> alive(req);
        int calls = 0;
        // Starts true, so the check proves the callback reported failure.
        bool okSeen = true;
        QByteArray reply;
        req->Send([&](CWebBinaryCGI_NB *r, bool ok) {
            ++calls;
            okSeen = ok;
            reply = r->body;
        });
        QVERIFY(waitUntil([&] { return calls > 0 && !alive; }, ovtest::kHangMs));
        QCOMPARE(calls, 1);
        QVERIFY(!okSeen);
        // Even with no body, one zero byte follows.
        QCOMPARE(reply, bodyStart + QByteArray(1, '\0'));
    }

    void bodyLimits()
    {
        // Never sent, so the port is never contacted.
        CWebBinaryCGI_NB req("127.0.0.1", "/", false, false, 1);
        std::vector<char> block(CWebBinaryCGI_NB::kMaxPut + 1, 'x');
        // A block over kMaxPut is refused whole, not cut down.
        req.put_data(block.data(), CWebBinaryCGI_NB::kMaxPut + 1);
        QCOMPARE(req.body.size(), 0);
        // A null pointer adds nothing.
        req.put_data(nullptr, 10);
        QCOMPARE(req.body.size(), 0);
        req.put_data(block.data(), CWebBinaryCGI_NB::kMaxPut);
        QCOMPARE(req.body.size(), CWebBinaryCGI_NB::kMaxPut);
    }

    // The reply replaces the file; an empty reply leaves it as it was.
    void sendFile()
    {
        const QString path = work.filePath("request.bin");
        auto write = [&path](const QByteArray &bytes) {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
        };
        write("request body");
        int result = -1;
        (new CWebBinaryCGI_NB(kHost, "/cgi-bin/echo.cgi", false, true, 0))
            ->SendFile(path.toStdString(), [&result](bool ok) { result = ok; });
        QVERIFY(waitUntil([&] { return result != -1; }));
        QCOMPARE(result, 1);
        QCOMPARE(rig->requests().last().body, QByteArray("request body"));
        QCOMPARE(readFile(path), QByteArray("request body")); // the echo
        // The temporary file beside the target must be gone once the reply is in place.
        QVERIFY(!QFile::exists(path + ".tmp"));

        result = -1;
        write("keep me");
        (new CWebBinaryCGI_NB(kHost, "/empty.cgi", false, true, 0))
            ->SendFile(path.toStdString(), [&result](bool ok) { result = ok; });
        QVERIFY(waitUntil([&] { return result != -1; }));
        // An empty reply reports failure, and the file keeps its contents.
        QCOMPARE(result, 0);
        QCOMPARE(readFile(path), QByteArray("keep me"));

        result = -1;
        QVERIFY(rig->fault({{"path", "/cgi-bin/echo.cgi"}, {"status", 503}}));
        (new CWebBinaryCGI_NB(kHost, "/cgi-bin/echo.cgi", false, true, 0))
            ->SendFile(path.toStdString(), [&result](bool ok) { result = ok; });
        QVERIFY(waitUntil([&] { return result != -1; }));
        // An error status also fails without touching the file.
        QCOMPARE(result, 0);
        QCOMPARE(readFile(path), QByteArray("keep me"));
    }

    // A file post outlasts a service that stays silent longer than the
    // shared manager's 4 s: a large exchange takes the service a while.
    void sendFileWaitsForASlowService()
    {
        const QString path = work.filePath("slow.bin");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("slow request");
        }
        QVERIFY(rig->fault({{"path", "/cgi-bin/echo.cgi"}, {"stall", 6}}));
        int result = -1;
        (new CWebBinaryCGI_NB(kHost, "/cgi-bin/echo.cgi", false, true, 0))
            ->SendFile(path.toStdString(), [&result](bool ok) { result = ok; });
        QVERIFY(waitUntil([&] { return result != -1; }));
        QCOMPARE(result, 1);
        // The echo writes back the same text, so the file's contents are unchanged.
        QCOMPARE(readFile(path), QByteArray("slow request"));
    }

    // The service hosts are settings; out of the box they name nothing real.
    void serviceHostsAreSettings()
    {
        for (const std::string *host : {&CServiceHosts::web_service_host, &CServiceHosts::file_server_host,
                                        &CServiceHosts::chunk_server_host, &CServiceHosts::directions_host,
                                        &CServiceHosts::elevation_host})
            QVERIFY2(QString::fromStdString(*host).endsWith(".invalid"), host->c_str());
        // Loading the personality "hosts" reads hosts.ini from the app folder.
        write_to_file(getAppDirectory() + "/hosts.ini",
                      std::string("CServiceHosts:web_service_host=") + kConfiguredHost + "\n");
        PersistantData::LoadAll("hosts");
        QCOMPARE(CServiceHosts::web_service_host, std::string(kConfiguredHost));
        int calls = 0;
        (new CWebBinaryCGI_NB(CServiceHosts::web_service_host.c_str(), "/cgi-bin/x.cgi", false, true, 0))
            ->Send([&calls](CWebBinaryCGI_NB *, bool ok) { calls += ok ? 1 : 100; });
        QVERIFY(waitUntil([&] { return calls != 0; }));
        QCOMPARE(calls, 1);
        QCOMPARE(rig->requests().last().header("Host"), QByteArray(kConfiguredHost));
    }

    void userAgentBrand()
    {
        CWebBinaryCGI_NB::SetWebUserAgentBrand("Brand");
        // The brand is put in front with a '.' separator; passing null removes it.
        QCOMPARE(QByteArray::fromStdString(CWebBinaryCGI_NB::userAgent()), "Brand." + expectedUserAgent());
        CWebBinaryCGI_NB::SetWebUserAgentBrand(nullptr);
        QCOMPARE(QByteArray::fromStdString(CWebBinaryCGI_NB::userAgent()), expectedUserAgent());
    }
};

QTEST_GUILESS_MAIN(tst_WebBinaryCGI)
#include "tst_WebBinaryCGI.moc"
