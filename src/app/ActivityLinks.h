#pragma once
// The pure parts of command-line arguments, "ovmap" links and web links:
// which activity command an argument becomes, which of a link's values may
// be used, and where a downloaded file is kept. Nothing here touches the
// file system, the network or the user interface; every outside text is
// treated as hostile: a refusal comes back as the reason to show the user.
// Any thread (no shared state).
#include "core/Attributes.h"

#include <string>

namespace activity {

// Links and arguments longer than this are refused.
constexpr size_t kMaxLinkLength = 2048;
// Texts that a link gives a mark (name, icon, category) are cut to this many
// bytes (at a character boundary).
constexpr size_t kMaxMarkText = 256;

// What an argument that is not an existing file asks for.
struct LinkAction
{
    enum Kind { Ignore, Command, Refuse };
    Kind kind = Ignore;
    std::string command; // lower case
    std::string query;
    std::string reason; // for Refuse
};

// An "ovmap", "file", "http" or "https" link becomes a command; a text of
// another scheme ("name://...", "javascript:...") is refused; any other text
// is ignored.
LinkAction actionForLink(const std::string &argument);

// A web link of a download, taken apart. `reason` is set when it is refused.
struct WebLink
{
    std::string host;
    int port = 0; // 0: the scheme's own
    bool https = false;
    std::string remotePath;  // decoded path, with "?query" when there is one
    std::string decodedPath; // decoded path alone
    std::string reason;
};
WebLink parseWebLink(const std::string &link);

// Where the download of `link` (path `decodedPath`) is kept: under the map
// shop folder `ovsFolder` when the path holds "/OVS/" (the part from that
// '/' on, when none of its segments is "." or ".." or empty), else in a
// folder of the temporary folder named by the whole link, under the path's
// file name. Empty when the path names no usable file.
std::string localFileForDownload(const std::string &link, const std::string &decodedPath,
                                 const std::string &ovsFolder, const std::string &tmpFolder);

// Reads the place of a "view" or "mark" query: lat, lon and scale, 0 when
// absent. A present value must be a whole finite number in range (latitude
// -90..90, longitude -180..180, scale not negative); otherwise the reason
// is returned and the values are left alone.
std::string readPlace(const CAttributes &query, double &lat, double &lon, double &scale);

// A text from a link as plain text: control characters dropped, markup
// turned into the text it shows, cut to `maxBytes` at a character boundary.
std::string plainText(const std::string &text, size_t maxBytes = kMaxMarkText);

// Whether `link` is a web address (http or https with a host).
bool isWebAddress(const std::string &link);

// A link shortened for a message.
std::string shortLink(const std::string &link);

} // namespace activity
