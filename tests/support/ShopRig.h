#pragma once
// The loopback rig as the map shop: a rig serving a folder of its own, the
// shop's host name (and any further ones) routed to it over TLS, the
// program's web service host set to the shop, and the reply the shop gives
// to every map list request written into that folder.
#include "support/Rig.h"

#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ovtest {

// One map of the shop's reply.
struct ShopOffer
{
    std::string name;
    float scale;
    std::string type;
    std::string address;
    int32_t resource;
};

class ShopRig
{
public:
    explicit ShopRig(const char *shopHost, const QStringList &moreHosts = {});

    // The rig runs and every host is routed to it.
    bool isReady() const { return m_ready; }
    Rig &rig() { return *m_rig; }
    // A path in the served folder ("mapchunks/a.zt3" is served as "/mapchunks/a.zt3").
    QString servedPath(const QString &relative) const { return m_served.filePath(relative); }

    // The reply: status, the ids of the maps the user owns (a list only in
    // the replies that carry one), the offers, a trailer; `cutShort` leaves
    // out its last 6 bytes.
    bool writeReply(int32_t status, const std::vector<int32_t> *owned, const std::vector<ShopOffer> &offers,
                    bool cutShort = false);

private:
    QTemporaryDir m_served;
    std::unique_ptr<Rig> m_rig;
    bool m_ready = false;
};

} // namespace ovtest
