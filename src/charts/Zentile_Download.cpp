// Where a chunked chart's chunks come from: the chart header's download
// address, else "/mapchunks/<name>.zt3" on the default chunk server, whose
// redirect file may name another host. A location counts only when the
// remote file starts with the chunk-file magic.
#include "charts/Zentile.h"

#include "charts/ZTL_Chunk.h"
#include "core/ServiceHosts.h"
#include "core/WebServer.h"
#include "core/file_utils.h"
#include "core/utils.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cstring>
#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcChunkStore)

namespace {

// Characters that may not appear in a host or a path taken from a header.
bool hasForbidden(const std::string &text)
{
    static const char forbidden[] = " \t\n<>{}()#%;,[]`:?\\*@^|!$&~";
    return text.find_first_of(forbidden, 0, sizeof forbidden - 1) != std::string::npos;
}

bool isHostName(const std::string &text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
               ch == '.';
    });
}

} // namespace

std::string CZentile::defaultChunkServer()
{
    return CServiceHosts::chunk_server_host;
}

// Answers once per chart where its chunks can be fetched, sharing state with its callbacks:
// m_downloadResolving queues callers in m_downloadWaiters, and m_downloadResolved makes later
// callers get the cached https flag, server and path at once. The steps are: take the header's
// address; without a host, use the default server's redirect file and then probe; with a host,
// probe there first and fall back to the redirect file for the same path. Every outcome reaches
// done, which first answers the caller, then the waiters.
void CZentile::GetRedirectedDownloadPath(CWebServer_NB *connection, const DownloadPathCallback &first)
{
    // Callers that come while the first resolution runs get its answer when
    // it is known, not an empty one.
    if (m_downloadResolving) {
        m_downloadWaiters.push_back(first);
        return;
    }
    if (m_downloadResolved) {
        first(m_downloadHttps, m_downloadServer, m_downloadPath);
        return;
    }
    // Both flags are set before any request starts, so a call made while this one is running is
    // queued instead of starting a second resolution.
    m_downloadResolved = true;
    m_downloadResolving = true;
    // The callbacks hold only this weak pointer. Once m_lifetime is released they return without
    // touching members.
    std::weak_ptr<int> alive = m_lifetime;
    const DownloadPathCallback done = [this, alive, connection, first](bool h, const std::string &s,
                                                                         const std::string &p) {
        if (alive.expired())
            return;
        m_downloadResolving = false;
        // The waiters are moved out before any callback runs, so one that calls back in queues on
        // a fresh list instead of on the one being walked.
        auto waiters = std::move(m_downloadWaiters);
        m_downloadWaiters.clear();
        if (s.empty() && connection->cancelled) {
            // Its caller gave up (a map that closed): that says nothing about
            // the server. Nothing is remembered, and those that waited look
            // again on a connection of their own.
            m_downloadResolved = false;
            first(h, s, p);
            // first may end this object's life, so liveness is checked again before waiters are
            // restarted through this.
            if (alive.expired())
                return;
            for (auto &w : waiters)
                GetRedirectedDownloadPath(w);
            return;
        }
        first(h, s, p);
        for (auto &w : waiters)
            w(h, s, p);
    };

    std::string address, scheme, host, path;
    // A zero record leaves address empty, so no host is parsed and the default server is used.
    if (m_downloadRecord[1] != 0)
        GetHeaderString(m_downloadRecord[1], address);
    MParseURL(address, scheme, host, path);
    bool https = scheme == "https";
    const bool useDefault = host.empty();
    if (useDefault) {
        host = defaultChunkServer();
        https = true;
    }
    // If the header gives no path, one is built from the chart file's name, e.g. basename "north"
    // gives "/mapchunks/north.zt3".
    if (path.empty())
        path = "/mapchunks/" + basename(m_path) + ".zt3";
    // ':' is in the forbidden set, so a host with a port is refused as well. A refusal is an
    // ordinary empty answer that is cached.
    if (hasForbidden(path) || hasForbidden(host)) {
        qCDebug(lcChunkStore) << "download address refused:" << address.c_str();
        done(false, std::string(), std::string());
        return;
    }

    if (useDefault) {
        GetServerRedirect(connection, path, [this, alive, connection, done](bool h, const std::string &host2,
                                                                             const std::string &path2) {
            if (alive.expired())
                return;
            CheckDownloadMagic(connection, h, host2, path2, done);
        });
        return;
    }
    // If the magic check at the header's host gives no server, the default server's redirect file
    // for the same path is tried next.
    CheckDownloadMagic(connection, https, host, path,
                       [this, alive, connection, path, done](bool h, const std::string &host2, const std::string &path2) {
                           if (alive.expired())
                               return;
                           if (!host2.empty()) {
                               done(h, host2, path2);
                               return;
                           }
                           GetServerRedirect(connection, path,
                                             [this, alive, connection, done](bool h3, const std::string &host3,
                                                                             const std::string &path3) {
                                                 if (alive.expired())
                                                     return;
                                                 CheckDownloadMagic(connection, h3, host3, path3, done);
                                             });
                       });
}

void CZentile::GetRedirectedDownloadPath(const DownloadPathCallback &done)
{
    // The connection goes back to the event loop before done runs: it may be
    // the one whose answer is being delivered.
    auto *connection = new CWebServer_NB(defaultChunkServer().c_str(), false, true, 0);
    GetRedirectedDownloadPath(connection, [connection, done](bool https, const std::string &server,
                                                             const std::string &path) {
        connection->deleteLater();
        done(https, server, path);
    });
}

// Reads at most 200 bytes of "<path>.redir.txt" from the default server. If the trimmed text is a
// plain host name, that host is passed on with the unchanged path; otherwise an empty answer is
// given.
void CZentile::GetServerRedirect(CWebServer_NB *connection, const std::string &path, const DownloadPathCallback &done)
{
    if (connection->cancelled) {
        done(false, std::string(), std::string());
        return;
    }
    // The read fills this buffer after the call returns, so the shared pointer keeps it alive in
    // the lambda. The 201st byte leaves room for a terminator.
    auto text = std::make_shared<std::array<char, 201>>();
    text->fill(0);
    connection->SetServer(defaultChunkServer().c_str(), true, 0);
    connection->releaseCallbackBeforeCall = true;
    connection->resultCallback = [text, path, done](int n) {
        if (n > 0) {
            (*text)[size_t(std::min(n, 200))] = 0;
            const std::string host = trimSpaces(std::string(text->data()));
            if (isHostName(host)) {
                done(false, host, path);
                return;
            }
            qCDebug(lcChunkStore) << "redirect refused for" << path.c_str();
        }
        done(false, std::string(), std::string());
    };
    connection->ReadPartialFileSlice_NB(path + ".redir.txt", 0, 200, text->data());
}

void CZentile::CheckDownloadMagic(CWebServer_NB *connection, bool https, const std::string &host,
                                  const std::string &path, const DownloadPathCallback &done)
{
    // Neither early return changes the cached fields.
    if (connection->cancelled || host.empty()) {
        done(false, std::string(), std::string());
        return;
    }
    auto magic = std::make_shared<std::array<unsigned char, 4>>();
    magic->fill(0x55);
    std::weak_ptr<int> alive = m_lifetime;
    connection->SetServer(host.c_str(), https, 0);
    connection->releaseCallbackBeforeCall = true;
    connection->resultCallback = [this, alive, magic, https, host, path, done](int n) {
        if (alive.expired())
            return;
        // Failure is cached as well: the fields are cleared, and later callers get the same empty
        // answer without a new probe.
        m_downloadResolved = true;
        uint32_t word = 0;
        std::memcpy(&word, magic->data(), 4);
        // A short read never matches, and the buffer is prefilled with 0x55 so no stale bytes are
        // compared. The word is compared in host byte order.
        if (n == 4 && word == CChunkFile::kMagic) {
            m_downloadHttps = https;
            m_downloadServer = host;
            m_downloadPath = path;
        } else {
            m_downloadHttps = false;
            m_downloadServer.clear();
            m_downloadPath.clear();
        }
        done(m_downloadHttps, m_downloadServer, m_downloadPath);
    };
    connection->ReadPartialFileSlice_NB(path, 0, 4, magic->data());
}

// Reports -1 when no chunk location is known, otherwise the size that GetSizeOnly gives for the
// resolved path, on a connection of its own.
void CZentile::estimate_whole_map_size(const std::function<void(long)> &done)
{
    GetRedirectedDownloadPath([done](bool https, const std::string &server, const std::string &path) {
        if (server.empty()) {
            done(-1);
            return;
        }
        auto *connection = new CWebServer_NB(server.c_str(), false, https, 0);
        connection->GetSizeOnly(path, [connection, done](long size) {
            connection->deleteLater();
            done(size);
        });
    });
}
