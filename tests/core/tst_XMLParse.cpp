/*
 * Checks the CXMLnode reader and the XML helpers beside it: parsing real GPX files and small
 * crafted documents, walking and searching trees, reading typed contents, parsing and formatting
 * times, ampersand escaping and writing tags. Real files are checked against CSV tables of GDAL's
 * element counts and gpsbabel's track points, and written output against the xmllint tool. Parsed
 * roots are held in a unique_ptr, so each test frees what it reads. One test measures the heap
 * across rounds to show that detached subtrees are freed. The limits test feeds deep nesting,
 * overlong text and NUL bytes.
 */
#include "core/XMLParse.h"
#include "core/platform_utils.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer malloc is replaced by the sanitizer's allocator, so its own count of live
// bytes is read instead of glibc's mallinfo2.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

using Tree = std::unique_ptr<CXMLnode>;

// ParseBuffer takes a pointer and a length, so NUL bytes inside the text still reach the reader;
// the Tree owns whatever root comes back.
Tree parseText(const QByteArray &text) { return Tree(CXMLnode::ParseBuffer(text.constData(), size_t(text.size()))); }

QString gpxDir() { return ovtest::sourceDir() + "/tests/data/gpx"; }

// The document element under the declaration node.
CXMLnode *gpxOf(CXMLnode *root)
{
    // A failed parse gives null here, and the callers' QVERIFY then fails instead of crashing.
    if (!root)
        return nullptr;
    // Small documents without a declaration have gpx as their root; files with one have it as a
    // child of the declaration node.
    if (root->isElement && root->name == "gpx")
        return root;
    return root->FindChild("gpx");
}

int countRecursive(CXMLnode *root, const char *name)
{
    // The walk is reset first, so an earlier walk on the same node that never finished does not
    // shorten the count.
    root->StartFindRecursive();
    int n = 0;
    while (root->FindNextRecursive(name))
        ++n;
    return n;
}

// Bytes the heap has handed out and not yet taken back.
size_t heapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    // In glibc, uordblks counts bytes in use from the heap arenas and hblkhd counts bytes in
    // separately mapped blocks, so large allocations count too.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

QStringList csvRows(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Empty lines, such as the one after a final newline, are skipped; the first row is the column
    // header and is removed.
    QStringList rows = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    if (!rows.isEmpty())
        rows.removeFirst();
    return rows;
}

QString runXmllint(const QStringList &args, const QByteArray &input, int *exitCode)
{
    QProcess p;
    p.start("xmllint", args);
    // Whatever is written goes to xmllint's stdin; closing the write channel lets it see end of
    // input. Every call here passes an empty input and a file path.
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(ovtest::kHangMs);
    *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // stderr is appended so that a failed check prints xmllint's messages.
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

} // namespace

class tst_XMLParse : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ovtest::isolateUserFolders(); }

    // Element counts of real GPX files against GDAL's reading of the same files.
    void realFilesMatchGdalCounts_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("wpt");
        QTest::addColumn<int>("rte");
        QTest::addColumn<int>("rtept");
        QTest::addColumn<int>("trk");
        QTest::addColumn<int>("trkpt");
        // A missing or empty table fails the data function. Rows whose GPX file is absent are
        // skipped without a data row.
        const QStringList rows = csvRows(gpxDir() + "/expected/COUNTS.csv");
        QVERIFY(!rows.isEmpty());
        for (const QString &row : rows) {
            const QStringList f = row.split(',');
            if (!QFile::exists(gpxDir() + "/" + f[0]))
                continue;
            QTest::newRow(qPrintable(f[0])) << f[0] << f[1].toInt() << f[2].toInt() << f[3].toInt() << f[4].toInt()
                                            << f[5].toInt();
        }
    }
    void realFilesMatchGdalCounts()
    {
        QFETCH(QString, file);
        Tree root(CXMLnode::ParseFile(QFile::encodeName(gpxDir() + "/" + file).constData()));
        QVERIFY(root);
        // ParseFile returns the declaration as the root, with the document element beneath it.
        QCOMPARE(root->name, std::string("?xml"));
        CXMLnode *gpx = root->FindChild("gpx");
        QVERIFY2(gpx, "the document element is a child of the declaration");
        QTEST(countRecursive(gpx, "wpt"), "wpt");
        QTEST(countRecursive(gpx, "rte"), "rte");
        QTEST(countRecursive(gpx, "rtept"), "rtept");
        QTEST(countRecursive(gpx, "trk"), "trk");
        QTEST(countRecursive(gpx, "trkpt"), "trkpt");
    }

    // Every track point (position, elevation, time) against gpsbabel's decode.
    void trackPointsMatchGpsbabel_data()
    {
        QTest::addColumn<QString>("file");
        for (const char *f : {"garmin-connect_run", "garmin-etrex20x_around-visnjan-with-car",
                              "ultra-gps-logger_gpx10_comments", "osmand_unique_trkpt"})
            QTest::newRow(f) << QString(f);
    }
    void trackPointsMatchGpsbabel()
    {
        QFETCH(QString, file);
        // The data rows come from csvRows; the file is opened a second time only to read its
        // header line and find each column by name.
        const QStringList rows = csvRows(gpxDir() + "/expected/" + file + ".gpsbabel.trk.csv");
        QFile header(gpxDir() + "/expected/" + file + ".gpsbabel.trk.csv");
        QVERIFY(header.open(QIODevice::ReadOnly));
        const QStringList columns = QString::fromUtf8(header.readLine()).trimmed().split(',');
        const int cLat = columns.indexOf("Latitude"), cLon = columns.indexOf("Longitude"),
                  cAlt = columns.indexOf("Altitude"), cDate = columns.indexOf("Date"), cTime = columns.indexOf("Time");

        Tree root(CXMLnode::ParseFile(QFile::encodeName(gpxDir() + "/" + file + ".gpx").constData()));
        CXMLnode *gpx = gpxOf(root.get());
        QVERIFY(gpx);
        gpx->StartFindRecursive();
        int i = 0;
        while (CXMLnode *pt = gpx->FindNextRecursive("trkpt")) {
            QVERIFY2(i < rows.size(), "more points than gpsbabel found");
            const QStringList f = rows[i++].split(',');
            // Attribute lookup ignores case, so "LAT" finds lat; the default 999 for a missing
            // attribute can never fall within the 0.6e-6 degree tolerance.
            QVERIFY(std::fabs(pt->FindAttributeDbl("LAT", 999) - f[cLat].toDouble()) < 0.6e-6);
            QVERIFY(std::fabs(pt->FindAttributeDbl("lon", 999) - f[cLon].toDouble()) < 0.6e-6);
            double ele = -1;
            QVERIFY(pt->FindChildGetContents("ele", ele));
            QVERIFY(std::fabs(ele - f[cAlt].toDouble()) < 0.051);
            std::string t;
            QVERIFY(pt->FindChildGetContents("time", t));
            // The date is split as year/month/day, the order getStartOfDayUTC takes; the time is
            // in whole seconds.
            const QStringList d = f[cDate].split('/'), hms = f[cTime].split(':');
            const double expected = getStartOfDayUTC(d[0].toInt(), d[1].toInt(), d[2].toInt()) + hms[0].toInt() * 3600
                                    + hms[1].toInt() * 60 + hms[2].toInt();
            QCOMPARE(CXMLnode::parse_time(t.c_str()), expected);
        }
        // Every gpsbabel row must have been matched; a file with fewer points than rows fails
        // here.
        QCOMPARE(i, rows.size());
    }

    // Declaration, comments, CDATA and namespace prefixes in real files.
    void realFileTrees()
    {
        Tree cdata(CXMLnode::ParseFile(QFile::encodeName(gpxDir() + "/osmtracker-android_cdata_unicode.gpx")));
        CXMLnode *trk = gpxOf(cdata.get())->FindChild("trk");
        QVERIFY(trk);
        CXMLnode *name = trk->FindChild("name");
        // The CDATA section becomes the name element's only child, a text node whose name field
        // holds the text.
        QVERIFY(name && name->children.size() == 1);
        QVERIFY(!name->children[0]->isElement);
        QCOMPARE(name->children[0]->name, std::string("test\xE2\x84\xA2"));
        QCOMPARE(QString::fromUtf8(gpxOf(cdata.get())->FindAttribute("creator")).left(26),
                 QString("OSMTracker for Android\u2122 - "));

        // A comment between the declaration and the document element.
        Tree gdal(CXMLnode::ParseFile(QFile::encodeName(gpxDir() + "/gdal_sample.gpx")));
        QVERIFY(gdal && gdal->name == "?xml");
        QCOMPARE(gdal->FindAttribute("version"), "1.0");
        // The declaration node is expected to carry an attribute named "?".
        QVERIFY(gdal->FindAttribute("?"));
        CXMLnode *gpx = gdal->FindChild("gpx");
        QVERIFY(gpx);
        CXMLnode::iterator it = gpx->children.begin();
        // Calls that share one iterator continue after the previous match: two waypoints are
        // found, and a third call finds none.
        CXMLnode *w1 = gpx->FindChild("wpt", it);
        CXMLnode *w2 = gpx->FindChild("wpt", it);
        QVERIFY(w1 && w2 && !gpx->FindChild("wpt", it));
        QCOMPARE(w2->FindAttributeInt("lat", -1), 3);
        QVERIFY(w2->children.empty());
        std::string desc;
        QVERIFY(w1->FindChildGetContents("desc", desc));
        QCOMPARE(desc, std::string("waypoint description"));
        // The +01:00 offset is not applied: the expected value is 17:58 on that day in UTC.
        QCOMPARE(CXMLnode::parse_time("2007-11-25T17:58:00+01:00"), getStartOfDayUTC(2007, 11, 25) + 17 * 3600 + 58 * 60);

        // Prefixed elements lose their prefix; their end tags match.
        Tree etrex(CXMLnode::ParseFile(
            QFile::encodeName(gpxDir() + "/garmin-etrex20x_around-visnjan-with-car.gpx")));
        CXMLnode *ext = gpxOf(etrex.get())->FindChild("trk")->FindChild("extensions");
        QVERIFY(ext);
        std::string colour;
        QVERIFY(ext->FindChild("TrackExtension")->FindChildGetContents("displaycolor", colour));
        QCOMPARE(colour, std::string("Red"));
        QVERIFY(gpxOf(etrex.get())->FindChild("trk")->FindChild("trkseg"));
    }

    // The reader's rules, each on a small document.
    void readerRules()
    {
        // Empty-element tag, both quote kinds, case-blind attribute names.
        Tree t = parseText("<?xml version=\"1.0\"?>\n<gpx><wpt lat=\"1.5\" lon='-2'/></gpx>");
        CXMLnode *wpt = t->FindChild("gpx")->FindChild("wpt");
        QVERIFY(wpt && wpt->children.empty() && wpt->attributes.size() == 2);
        QCOMPARE(wpt->FindAttributeDbl("LAT", 0), 1.5);
        QCOMPARE(wpt->FindAttributeInt("lon", 0), -2);
        QCOMPARE(wpt->FindAttributeInt("missing", 7), 7);
        QVERIFY(!wpt->FindAttribute("missing"));

        // b without an end tag is closed by a's.
        t = parseText("<a><b>x</a><c/>");
        // The end tag of a also closes b. The c after the root element is never read, because only
        // the first top-level element is parsed.
        QCOMPARE(t->name, std::string("a"));
        QVERIFY(t->FindChild("b") && !t->FindChild("c"));

        // Text keeps trailing, loses leading white space; entities stay as they are.
        t = parseText("<name>  Bay &amp; Cove  </name>");
        // The two leading spaces are gone and the two trailing ones kept; "&amp;" is not decoded.
        QCOMPARE(t->children.at(0)->name, std::string("Bay &amp; Cove  "));

        // CDATA: a text node without its leading space.
        t = parseText("<desc><![CDATA[ a < b ]]></desc>");
        QCOMPARE(t->children.size(), size_t(1));
        QVERIFY(!t->children[0]->isElement);
        QCOMPARE(t->children[0]->name, std::string("a < b "));

        // Namespace prefix on both tags.
        t = parseText("<gpx:trk a:b=\"1\"><x/></gpx:trk><y/>");
        // The element loses its prefix, while the attribute keeps "a:b" as its full name.
        QCOMPARE(t->name, std::string("trk"));
        QCOMPARE(t->FindAttribute("a:b"), "1");
        QVERIFY(t->FindChild("x"));

        // A stray end tag ends the enclosing nodes up to one of its name.
        t = parseText("<r><a><b></a><c/></r>");
        // The stray end tag of a closes b and a, so c lands back under r.
        QVERIFY(t->FindChild("a")->FindChild("b"));
        QVERIFY(t->FindChild("c"));

        // Text that starts with "/" is text, not an end tag.
        t = parseText("<path>/usr/share</path>");
        std::string path;
        t->GetChildContents(path);
        QCOMPARE(path, std::string("/usr/share"));

        // Attribute tokens: a value-less name, a name whose "=" has no value
        // takes the next token, a stray "=" is a name of its own.
        t = parseText("<e flag  k= v=\"\" w = 'x y'>");
        QStringList pairs;
        for (const auto &[key, value] : t->attributes)
            pairs << QString::fromStdString(key + "|" + value);
        // Expected pairs in order: flag with no value, k taking v, the "=" of the empty value as a
        // name of its own, and w taking the quoted text with its space.
        QCOMPARE(pairs, QStringList({"flag|", "k|v", "=|", "w|x y"}));

        // ">" inside quotes does not end the tag.
        t = parseText("<a href=\"x>y\"><b/></a>");
        QCOMPARE(t->FindAttribute("href"), "x>y");
        QVERIFY(t->FindChild("b"));

        // Nothing to read, or not XML at all.
        QVERIFY(parseText("")->name.empty());
        QVERIFY(parseText("plain text")->name.empty());
        QVERIFY(!CXMLnode::ParseFile("/nonexistent/x.gpx"));
    }

    // Comments take no children: what follows them stays with their parent.
    void commentsKeepFollowingElements()
    {
        Tree t = parseText("<r><a/><!-- note > with 'quote --><b>1</b><!--x--><c/></r>");
        QVERIFY(t->FindChild("a"));
        QVERIFY(t->FindChild("b"));
        QVERIFY(t->FindChild("c"));
        std::string all;
        t->GetChildContents(all);
        // Comment text adds nothing to the contents; the only text is b's "1".
        QCOMPARE(all, std::string("1"));
        // b is found once, so it was not also placed under the comment node.
        QCOMPARE(countRecursive(t.get(), "b"), 1);

        // A document that opens with a comment starts at its first element.
        t = parseText("<!-- header --><gpx><trk/></gpx>");
        QCOMPARE(t->name, std::string("gpx"));
    }

    void depthFirstSearch()
    {
        Tree t = parseText("<r><trk><n>1</n><seg><trk/></seg></trk><x/><trk><n>2</n></trk></r>");
        t->StartFindRecursive();
        QStringList order;
        // Names match regardless of case and the walk is pre-order. It yields the first trk
        // (children n and seg), then the trk nested in seg (no children), then the last trk (one
        // child).
        while (CXMLnode *n = t->FindNextRecursive("TRK"))
            order << QString::number(n->children.size());
        QCOMPARE(order, QStringList({"2", "0", "1"}));
        // Exhausted: the walk starts again.
        QVERIFY(t->FindNextRecursive("r") == t.get());
        // Self-closing matches that end their subtree are each found once.
        t = parseText("<gpx><rte><rtept/><rtept/></rte><rte><rtept/></rte></gpx>");
        // Three, not more: a self-closing rtept that ends its rte is not visited a second time on
        // the way back up.
        QCOMPARE(countRecursive(t.get(), "rtept"), 3);
    }

    void contentsOfTypes()
    {
        Tree t = parseText("<p><d>2.5</d><i>-42x</i><s>70000</s><w>abc</w></p>");
        double d = 0;
        float f = 1;
        int i = 0;
        short s = 0;
        QVERIFY(t->FindChildGetContents("d", d) && d == 2.5);
        QVERIFY(t->FindChildGetContents("i", i) && i == -42);
        // "-42x" reads as -42. 70000 stored into a short is expected to equal short(70000). The
        // non-number "abc" reads as 0 and still returns true.
        QVERIFY(t->FindChildGetContents("s", s) && s == short(70000));
        QVERIFY(t->FindChildGetContents("w", f) && f == 0);
        f = 3;
        // A missing child returns false and leaves the output value untouched.
        QVERIFY(!t->FindChildGetContents("missing", f));
        QCOMPARE(f, 3.0f);
        std::string text = "keep:";
        QVERIFY(t->FindChildGetContents("d", text));
        // String contents are appended to what the string already holds.
        QCOMPARE(text, std::string("keep:2.5"));
    }

    // Limits: hostile input ends cleanly.
    void limits()
    {
        // Deep nesting fails the parse instead of the stack.
        QByteArray deep = QByteArray("<a>").repeated(200000);
        // 200000 open tags exceed kMaxDepth, and the parse returns null instead of recursing that
        // deep. ParseFile behaves the same after a declaration.
        QVERIFY(!parseText(deep));
        QTemporaryDir dir;
        const QString deepFile = dir.filePath("deep.xml");
        QFile f(deepFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\"?>");
        f.write(deep);
        f.close();
        QVERIFY(!CXMLnode::ParseFile(QFile::encodeName(deepFile)));
        // Exactly kMaxDepth levels still parse.
        QVERIFY(parseText(QByteArray("<a>").repeated(CXMLnode::kMaxDepth)));

        // The stream constructor stops at the limit and leaves a usable tree.
        FILE *mem = fmemopen(deep.data(), size_t(deep.size()), "rb");
        {
            // Reading from the stream stops at the depth limit, yet the node it built holds the
            // outer element's name.
            CXMLnode node(mem);
            QCOMPARE(node.name, std::string("a"));
        }
        std::fclose(mem);

        // A text run over the limit is dropped; what follows it is kept.
        Tree t = parseText("<a>" + QByteArray(CXMLnode::kMaxText + 10, 'x') + "<b/></a>");
        // The text run of kMaxText plus ten x's is dropped, and the element after it is still
        // read. The expected contents are nine x's.
        QVERIFY(t->FindChild("b"));
        std::string text;
        t->GetChildContents(text);
        QCOMPARE(text, std::string(9, 'x'));

        // NUL bytes are ordinary bytes and do not stop the reader.
        const QByteArray withNul("<a>x\0y<b k=\"\0\"/></a>", 20);
        t = parseText(withNul);
        QVERIFY(t->FindChild("b"));
    }

    // Read nodes share memory, yet a subtree taken out of its tree outlives
    // it and is deleted on its own, in any order and on any thread; nodes a
    // caller makes mix with read ones. All of it goes back to the heap.
    void detachedSubtreesOutliveTheirTree()
    {
        QByteArray doc = "<?xml version=\"1.0\"?><gpx><trk><trkseg>";
        for (int i = 0; i < 3000; ++i)
            doc += "<trkpt lat=\"" + QByteArray::number(i) + "\" lon=\"2\"><ele>" + QByteArray::number(i % 7)
                   + "</ele></trkpt>";
        doc += "</trkseg></trk></gpx>";

        size_t baseline = 0;
        for (int round = 0; round < 6; ++round) {
            // The baseline is taken after round 0, so one-time allocations made by the first parse
            // fall outside the comparison.
            if (round == 1)
                baseline = heapInUse();
            Tree root = parseText(doc);
            CXMLnode *seg = root->FindChild("gpx")->FindChild("trk")->FindChild("trkseg");
            QCOMPARE(seg->children.size(), size_t(3000));
            // The last point, one from the middle and the first.
            std::vector<CXMLnode *> taken;
            // Indices are taken in descending order, so each erase leaves the indices still to be
            // taken in place.
            for (const size_t at : {2999, 1500, 0}) {
                taken.push_back(seg->children[at]);
                seg->children.erase(seg->children.begin() + std::ptrdiff_t(at));
            }
            auto made = std::make_unique<CXMLnode>();
            made->name = "made";
            made->isElement = true;
            // made now owns the middle point as its child and frees it in made.reset below. That
            // is the only way that point's memory returns to the heap.
            made->children.push_back(taken[1]);
            // A node made by the caller, left inside the read tree and freed with it by
            // root.reset.
            seg->children.push_back(new CXMLnode());

            // The first point is deleted on another thread while the rest of the tree is freed on
            // this one.
            std::thread other([first = taken[2]] { delete first; });
            root.reset();
            other.join();

            // Both remaining points still read correctly after their tree has been freed.
            for (const auto &[node, lat] : {std::pair{taken[0], 2999}, std::pair{taken[1], 1500}}) {
                QCOMPARE(node->FindAttributeInt("lat", -1), lat);
                int ele = -1;
                QVERIFY(node->FindChildGetContents("ele", ele));
                QCOMPARE(ele, lat % 7);
            }
            made->StartFindRecursive();
            QCOMPARE(made->FindNextRecursive("trkpt"), taken[1]);
            delete taken[0];
            made.reset();
        }
        // After five more rounds the heap may have grown by at most 4096 bytes over the baseline.
        QVERIFY2(heapInUse() <= baseline + 4096, qPrintable(QString("%1 bytes more than after the first round")
                                                                .arg(qint64(heapInUse()) - qint64(baseline))));
    }

    // The FILE* constructor reads one node and leaves the stream after it.
    void streamConstructor()
    {
        QByteArray doc("<a><b/></a>tail");
        FILE *mem = fmemopen(doc.data(), size_t(doc.size()), "rb");
        {
            CXMLnode node(mem);
            QCOMPARE(node.name, std::string("a"));
            QVERIFY(node.FindChild("b"));
            char rest[8] = {};
            // The stream stands right after the end tag of a, so the next four bytes are "tail".
            // rest was zeroed, so the QByteArray ends after them.
            QCOMPARE(std::fread(rest, 1, 4, mem), size_t(4));
            QCOMPARE(QByteArray(rest), QByteArray("tail"));
        }
        std::fclose(mem);
    }

    void times_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");
        const double day = getStartOfDayUTC(2024, 3, 5);
        // 06:07:08 is 6*3600 + 7*60 + 8 = 22028 seconds after midnight.
        QTest::newRow("Z") << "2024-03-05T06:07:08Z" << day + 22028;
        // The fraction is dropped and the offset is not applied, giving the same value as the Z
        // row.
        QTest::newRow("fraction and offset") << "2024-03-05T06:07:08.75+02:00" << day + 22028;
        // A date with no time, or one with a lower-case t separator, yields 0.
        QTest::newRow("date only") << "2024-03-05" << 0.0;
        QTest::newRow("lower-case t") << "2024-03-05t06:07:08Z" << 0.0;
        QTest::newRow("next day, cache") << "2024-03-06T00:00:00Z" << day + 86400;
        QTest::newRow("same day again") << "2024-03-05T00:00:01Z" << day + 1;
        QTest::newRow("empty") << "" << 0.0;
    }
    void times()
    {
        QFETCH(QString, text);
        QTEST(CXMLnode::parse_time(text.toUtf8().constData()), "expected");
    }

    void formatTime()
    {
        std::string s;
        CXMLnode::format_time(0, s);
        QCOMPARE(s, std::string("1970-01-01T00:00:00Z"));
        // 1.9 is written as second 1, because the fraction is truncated and not rounded.
        CXMLnode::format_time(1.9, s);
        QCOMPARE(s, std::string("1970-01-01T00:00:01Z"));
        CXMLnode::format_time(getStartOfDayUTC(2024, 2, 29) + 86399, s);
        QCOMPARE(s, std::string("2024-02-29T23:59:59Z"));
        // The last second of a leap day survives a format-and-parse round trip.
        QCOMPARE(CXMLnode::parse_time(s.c_str()), getStartOfDayUTC(2024, 2, 29) + 86399);
    }

    void ampersands()
    {
        std::string s = "a&b&amp;c";
        XML_encode_ampersand(s);
        // Every ampersand is encoded, even one that already begins "&amp;".
        QCOMPARE(s, std::string("a&amp;b&amp;amp;c"));
        s = "a&amp;amp;b";
        XML_decode_ampersand(s);
        // Both levels of encoding are removed, so "a&amp;amp;b" comes back as "a&b".
        QCOMPARE(s, std::string("a&b"));
        // A line break is expected to need a CDATA section; plain letters do not.
        QVERIFY(XMLneeds_cdata("x\ny"));
        QVERIFY(!XMLneeds_cdata("plain letters"));
    }

    // What XMLwrite_tag writes is well-formed XML to xmllint, which reads back
    // the same texts; our own reader does too.
    void writtenTagsAreWellFormed()
    {
        // The texts cover markup characters, a CDATA terminator inside and alone, an empty string,
        // a line break and multi-byte UTF-8.
        const std::vector<std::string> texts = {"plain letters", "Bay & Cove", "a < b > c", "two\nlines",
                                                "ends ]]> here", "]]>", "", "caf\xC3\xA9"};
        QTemporaryDir dir;
        const QString path = dir.filePath("out.xml");
        FILE *f = std::fopen(QFile::encodeName(path).constData(), "w");
        QVERIFY(f);
        std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n", f);
        for (const std::string &text : texts)
            XMLwrite_tag(f, "t", text.c_str());
        std::fputs("</root>\n", f);
        std::fclose(f);

        int code = 0;
        const QString lint = runXmllint({"--noout", path}, {}, &code);
        // Exit code 0 from --noout means xmllint found the file well-formed; otherwise its
        // messages are printed.
        QVERIFY2(code == 0, qPrintable(lint));

        Tree back(CXMLnode::ParseFile(QFile::encodeName(path).constData()));
        CXMLnode *root = back->FindChild("root");
        QVERIFY(root);
        CXMLnode::iterator it = root->children.begin();
        for (size_t i = 0; i < texts.size(); ++i) {
            // XPath positions start at 1, while texts starts at 0.
            const QString xpath = QString("string(/root/t[%1])").arg(i + 1);
            QString got = runXmllint({"--xpath", xpath, path}, {}, &code);
            // xmllint ends its output with a newline, which is not part of the text.
            if (got.endsWith('\n'))
                got.chop(1);
            QCOMPARE(got, QString::fromUtf8(texts[i]));
            // The shared iterator moves on, so each call returns the next t element in document
            // order.
            CXMLnode *t = root->FindChild("t", it);
            QVERIFY(t);
            std::string ours;
            t->GetChildContents(ours);
            QCOMPARE(ours, texts[i]);
        }
        // An in-memory stream with its own 256-byte buffer, opened for writing and reading back.
        FILE *plain = fmemopen(nullptr, 256, "w+");
        XMLwrite_tag(plain, "name", "abc");
        std::rewind(plain);
        char line[64] = {};
        std::fgets(line, sizeof line, plain);
        std::fclose(plain);
        // Plain text is written on one line, with no escaping and no CDATA.
        QCOMPARE(QByteArray(line), QByteArray("<name>abc</name>\n"));
    }
};

QTEST_GUILESS_MAIN(tst_XMLParse)
#include "tst_XMLParse.moc"
