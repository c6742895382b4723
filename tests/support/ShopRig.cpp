/*
 * Makes a Rig act as the map shop. The constructor starts a rig on a private temporary folder,
 * with a certificate for the shop host and any extra hosts, routes each of those hosts to it, and
 * points the program's web service host at the shop. writeReply then writes the binary reply into
 * the cgi-bin file that the rig serves for map list requests.
 */
#include "support/ShopRig.h"

#include "core/ServiceHosts.h"
#include "core/TypeFileOut.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ovtest {

ShopRig::ShopRig(const char *shopHost, const QStringList &moreHosts)
{
    m_rig = std::make_unique<Rig>(m_served.path(), QStringList{shopHost} + moreHosts);
    // Because of the &&, routing stops at the first failure, and the hosts after it are never
    // routed.
    m_ready = m_served.isValid() && m_rig->isRunning() && m_rig->routeHost(shopHost);
    for (const QString &host : moreHosts)
        m_ready = m_ready && m_rig->routeHost(host.toStdString());
    // This is set even when the rig is not ready.
    CServiceHosts::web_service_host = shopHost;
}

bool ShopRig::writeReply(int32_t status, const std::vector<int32_t> *owned, const std::vector<ShopOffer> &offers,
                         bool cutShort)
{
    QDir().mkpath(m_served.filePath("cgi-bin"));
    const std::string path = m_served.filePath("cgi-bin/tavrindel3.cgi").toStdString();
    {
        CTypeFileOut out(path);
        out.mode = CTypeSerializer::Writing;
        out.declare(&status, 4);
        // A null list leaves out even the count; it does not write a count of 0.
        if (owned) {
            int32_t n = int32_t(owned->size());
            out.declare(&n, 4);
            for (int32_t id : *owned)
                out.declare(&id, 4);
        }
        int32_t m = int32_t(offers.size());
        out.declare(&m, 4);
        for (ShopOffer o : offers) {
            out.declare(o.name);
            out.declare(&o.scale, 4);
            out.declare(o.type);
            out.declare(o.address);
            out.declare(&o.resource, 4);
        }
        int32_t trailer = 77;
        out.declare(&trailer, 4);
        if (!out.Close())
            return false;
    }
    const QString file = QString::fromStdString(path);
    // For example, a 100-byte reply becomes 94 bytes: the 4-byte trailer and 2 bytes of the field
    // before it are cut off.
    return !cutShort || QFile::resize(file, QFileInfo(file).size() - 6);
}

} // namespace ovtest
