#pragma once
// Test-only network settings: trust an extra CA certificate, and send the
// requests for a host name to 127.0.0.1 on a given port while TLS still checks
// the certificate against that host name. Nothing in the program sets these;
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
    static void clear();

    // Applied by every request the program builds.
    static void apply(QNetworkRequest &request);
};
