/*
 * Writes package index files for tests through the program's typed stream, and gives helpers to
 * make, write and read test content. writeIndex puts down a magic number, the server, folder and
 * name strings, the total size, the entry count, and then for each entry its name, its size and
 * one byte sum for every 1 MiB chunk. byteSum computes those sums and pattern makes content whose
 * chunks differ.
 */
#pragma once
// Package index files for tests: written field by field through the
// program's typed stream, with checksums summed by a plain byte loop.
#include "core/TypeFileOut.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <string>
#include <vector>

namespace pkgtest {

struct Entry
{
    std::string name;
    QByteArray content;           // the file as the server has it
    // A size override larger than the content makes the index claim more chunks; the chunks past
    // the content's end get a sum of 0.
    int64_t sizeOverride = -1;    // written instead of content.size() when >= 0
};

// Each byte is counted as unsigned, so 0xFF adds 255 and not -1.
inline int32_t byteSum(const char *data, qint64 length)
{
    int32_t sum = 0;
    for (qint64 i = 0; i < length; ++i)
        sum += uint8_t(data[i]);
    return sum;
}

inline bool writeIndex(const QString &path, const std::string &server, const std::string &folder,
                       const std::string &name, const std::vector<Entry> &entries, int64_t total = -1)
{
    CTypeFileOut out(path.toStdString());
    out.mode = CTypeSerializer::Writing;
    int32_t magic = 0x319E8613;
    out.declare(&magic, 4);
    std::string s = server, f = folder, n = name;
    out.declare(s);
    out.declare(f);
    out.declare(n);
    // A negative total means the sum of the content sizes; size overrides are not counted in it.
    if (total < 0) {
        total = 0;
        for (const Entry &e : entries)
            total += e.content.size();
    }
    out.declare(&total, 8);
    int32_t count = int32_t(entries.size());
    out.declare(&count, 4);
    for (const Entry &e : entries) {
        std::string en = e.name;
        int64_t size = e.sizeOverride >= 0 ? e.sizeOverride : e.content.size();
        out.declare(en);
        out.declare(&size, 8);
        // For example, a size of 2.5 MiB gives three sums, at offsets 0, 1 MiB and 2 MiB, and the
        // last one covers only 0.5 MiB.
        for (int64_t off = 0; off < size; off += 1 << 20) {
            const qint64 len = std::min<qint64>(1 << 20, size - off);
            // A chunk that only partly overlaps the content sums just the bytes that exist.
            int32_t sum = off < e.content.size() ? byteSum(e.content.constData() + off, std::min<qint64>(len, e.content.size() - off)) : 0;
            out.declare(&sum, 4);
        }
    }
    return out.Close() && out.good();
}

// Deterministic content that differs from chunk to chunk.
inline QByteArray pattern(qint64 size, int seed)
{
    QByteArray data(int(size), Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[int(i)] = char((i * 31 + (i >> 20) * 7 + seed * 13) & 0xFF);
    return data;
}

inline bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace pkgtest
