/*
 * Reads links handed to the program from outside. actionForLink sorts an argument into a command,
 * a refusal or nothing; parseWebLink splits a web link into host, port and paths, and
 * localFileForDownload picks the local file it is saved to. readPlace checks a link's coordinates,
 * and plainText strips markup and control characters so link text can be shown or stored.
 * actionForLink and parseWebLink refuse anything longer than kMaxLinkLength before parsing it.
 */
#include "app/ActivityLinks.h"

#include "core/c_locale.h"
#include "core/file_utils.h"
#include "core/utils.h"

#include <QCryptographicHash>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QUrl>

#include <charconv>
#include <cmath>

namespace activity {

namespace {

// The scheme of "name:..." (letters, digits, '+', '-', '.'), lower case;
// empty when the text does not start with one.
std::string schemeOf(const std::string &text)
{
    const size_t colon = text.find(':');
    // The first character must be a letter: "12:30" gives empty, while "C:\dir" gives "c".
    if (colon == std::string::npos || colon == 0 || !ascii_isalpha(text[0]))
        return {};
    for (size_t i = 1; i < colon; ++i) {
        const char c = text[i];
        if (!ascii_isalnum(c) && c != '+' && c != '-' && c != '.')
            return {};
    }
    std::string scheme = text.substr(0, colon);
    make_string_lower_case(scheme);
    return scheme;
}

// A whole decimal number; false for anything else (also NaN and infinity).
bool wholeNumber(std::string text, double &out)
{
    // from_chars does not accept a leading '+', so it is removed: "+5" reads as 5, and a lone "+"
    // becomes empty and is rejected.
    if (!text.empty() && text[0] == '+')
        text.erase(0, 1);
    double v = 0;
    const char *end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, v);
    // from_chars reads "inf" and "nan", hence the finiteness test; trailing text makes last differ
    // from end.
    if (text.empty() || error != std::errc() || last != end || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

// Cuts UTF-8 text to at most `maxBytes`, never inside a character.
void cutUtf8(std::string &text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return;
    size_t n = maxBytes;
    // Steps back over continuation bytes (10xxxxxx) until text[n] is a lead byte, which is then
    // cut away with its whole character. "aé" (61 C3 A9) cut to 2 bytes finds A9 at index 2, steps
    // to 1 and keeps "a".
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    text.resize(n);
}

} // namespace

LinkAction actionForLink(const std::string &argument)
{
    LinkAction action;
    if (argument.size() > kMaxLinkLength) {
        action.kind = LinkAction::Refuse;
        action.reason = "the link is too long";
        return action;
    }
    std::string scheme, host, path, query;
    MParseURL(argument, scheme, host, path, query);
    if (scheme == "ovmap") {
        action.kind = LinkAction::Command;
        // The command is the path's last name, or the host when the path has none.
        action.command = basename(path);
        if (action.command.empty())
            action.command = host;
        make_string_lower_case(action.command);
        action.query = query;
    } else if (scheme == "file") {
        // A file manager's link: the path is percent-encoded (a space is %20).
        action.kind = LinkAction::Command;
        action.command = "open";
        // Decoded so that a name such as "%20" becomes a space before the file is opened.
        action.query = QUrl::fromPercentEncoding(QByteArray::fromStdString(path)).toStdString();
    } else if (scheme == "http" || scheme == "https") {
        action.kind = LinkAction::Command;
        action.command = "fetch";
        // The whole link is kept; onActivityCommandAttached turns "fetch" into an "open" that
        // downloads again.
        action.query = argument;
    } else if (!scheme.empty() || !schemeOf(argument).empty()) {
        action.kind = LinkAction::Refuse;
        action.reason = "links of this kind are not used";
    }
    return action;
}

bool isWebAddress(const std::string &link)
{
    // StrictMode makes a URL with invalid characters invalid rather than quietly corrected.
    const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty();
}

WebLink parseWebLink(const std::string &link)
{
    WebLink web;
    if (link.size() > kMaxLinkLength) {
        web.reason = "the link is too long";
        return web;
    }
    const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
    if (!isWebAddress(link)) {
        web.reason = "it is not a web address";
        return web;
    }
    web.https = url.scheme() == QLatin1String("https");
    web.host = url.host(QUrl::FullyEncoded).toStdString();
    // port() returns -1 when the link has none, so that becomes 0.
    web.port = std::max(url.port(), 0);
    web.decodedPath = url.path(QUrl::FullyDecoded).toStdString();
    // A percent-encoded zero ("%00") decodes to a zero byte.
    if (web.decodedPath.find('\0') != std::string::npos) {
        web.reason = "its path holds a zero byte";
        return web;
    }
    // An empty path asks for "/"; the query is put back in its encoded form.
    web.remotePath = web.decodedPath.empty() ? std::string("/") : web.decodedPath;
    if (url.hasQuery())
        web.remotePath += "?" + url.query(QUrl::FullyEncoded).toStdString();
    return web;
}

std::string localFileForDownload(const std::string &link, const std::string &decodedPath,
                                 const std::string &ovsFolder, const std::string &tmpFolder)
{
    const size_t ovs = decodedPath.find("/OVS/");
    if (ovs != std::string::npos && !ovsFolder.empty()) {
        // For "/x/OVS/a/b.ztl", inside is "/a/b.ztl", the segments are "a" and "b.ztl", and the
        // file is ovsFolder + "/a/b.ztl".
        const std::string inside = decodedPath.substr(ovs + 4); // from the '/' that ends "/OVS"
        std::vector<std::string> segments;
        break_string_args(inside.substr(1), '/', segments);
        bool confined = true;
        for (const std::string &s : segments)
            if (s.empty() || s == "." || s == "..")
                confined = false;
        // Any empty, "." or ".." segment means the path is not mapped into the OVS folder, and the
        // temporary folder is used instead.
        if (confined)
            return ovsFolder + inside;
    }
    const std::string name = filename(decodedPath);
    if (name.empty() || name == "." || name == "..")
        return {};
    // A folder of its own for each link: two links that end in the same
    // file name never share a download.
    const QByteArray key = QCryptographicHash::hash(QByteArray::fromStdString(link), QCryptographicHash::Sha1);
    // The folder is the first 16 hex digits (8 bytes) of the SHA-1 of the whole link, so the same
    // link always maps to the same file.
    return tmpFolder + "/" + key.toHex().left(16).toStdString() + "/" + name;
}

std::string readPlace(const CAttributes &query, double &lat, double &lon, double &scale)
{
    struct Key
    {
        const char *name;
        double low, high;
        double *out;
    };
    double values[3] = {0, 0, 0};
    // The bounds are inclusive, and a missing key stays 0.
    const Key keys[] = {{"lat", -90, 90, &values[0]}, {"lon", -180, 180, &values[1]}, {"scale", 0, 1e12, &values[2]}};
    for (const Key &k : keys) {
        const std::string text = query.Get(k.name);
        if (text.empty())
            continue;
        if (!wholeNumber(text, *k.out))
            return std::string("\"") + k.name + "\" is not a number";
        if (*k.out < k.low || *k.out > k.high)
            return std::string("\"") + k.name + "\" is out of range";
    }
    // The outputs are written only once every key has passed, so on an error the caller's values
    // are left as they were.
    lat = values[0];
    lon = values[1];
    scale = values[2];
    return {};
}

std::string plainText(const std::string &text, size_t maxBytes)
{
    QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
    // mightBeRichText is a guess; text it takes for markup is parsed as HTML and loses its tags.
    if (Qt::mightBeRichText(s))
        s = QTextDocumentFragment::fromHtml(s).toPlainText();
    QString kept;
    kept.reserve(s.size());
    for (QChar c : s) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator || c == QChar::ObjectReplacementCharacter)
            continue;
        kept += c;
    }
    // Trimmed before the cut, so the byte limit applies to the trimmed text.
    std::string out = kept.trimmed().toStdString();
    cutUtf8(out, maxBytes);
    return out;
}

std::string shortLink(const std::string &link)
{
    std::string s = plainText(link, 160);
    // The dots are added whenever plainText returned fewer bytes, including when it only removed
    // markup, control characters or spaces.
    if (s.size() < link.size())
        s += "...";
    return s;
}

} // namespace activity
