#pragma once
// Test-only network settings: trust an extra CA certificate, send the
// requests for a host name to 127.0.0.1 on a given port while TLS still checks
// the certificate against that host name, and give requests longer to move
// their bytes. Nothing in the program sets these;
// without them every request goes where its address says and certificates are
// checked against the system's trust store only.
// GUI thread only.
#include <string>

class QNetworkRequest;

class CNetworkTestHooks
{
public:
    // Adds the CA certificates of a PEM file to what requests trust; false when
    // the file holds none.
    static bool trustCaFile(const std::string &pemPath);
    static void mapHostToLoopback(const std::string &host, int port);
    // How long a request may move no bytes before the network layer gives it
    // up, in place of the program's own limit (0: the program's own): for
    // tests that are not about that limit, whose local server a loaded
    // machine can hold up for longer.
    static void setTransferTimeout(int ms);
    static void clear();

    // Applied by every request the program builds.
    static void apply(QNetworkRequest &request);
};
