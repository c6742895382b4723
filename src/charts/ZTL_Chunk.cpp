/*
 * Reads a chunk store: it checks the file and chunk headers, keeps a mutex-guarded copy of the
 * file header, reads and writes the index, decodes chunks and answers how much of the chart is
 * stored. Every lookup first takes headerCopy() and treats magic 0 as "no header yet". ReadChunk
 * goes from index entry to ChunkHeader to coded words: it picks a level that is present and
 * decodes it. It then widens the result to the requested level by repeating rows. Chunks that fail
 * to decode get an index entry of 0, so they count as absent from then on.
 */
#include "charts/ZTL_Chunk.h"

#include "charts/huffman_decode.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cstring>

Q_LOGGING_CATEGORY(lcChunkStore, "ov.charts.chunks")

const uint16_t CZentile::CChunkFile::chunk_bitrev[1024] = {
    0, 512, 256, 768, 128, 640, 384, 896, 64, 576, 320, 832, 192, 704, 448, 960,
    32, 544, 288, 800, 160, 672, 416, 928, 96, 608, 352, 864, 224, 736, 480, 992,
    16, 528, 272, 784, 144, 656, 400, 912, 80, 592, 336, 848, 208, 720, 464, 976,
    48, 560, 304, 816, 176, 688, 432, 944, 112, 624, 368, 880, 240, 752, 496, 1008,
    8, 520, 264, 776, 136, 648, 392, 904, 72, 584, 328, 840, 200, 712, 456, 968,
    40, 552, 296, 808, 168, 680, 424, 936, 104, 616, 360, 872, 232, 744, 488, 1000,
    24, 536, 280, 792, 152, 664, 408, 920, 88, 600, 344, 856, 216, 728, 472, 984,
    56, 568, 312, 824, 184, 696, 440, 952, 120, 632, 376, 888, 248, 760, 504, 1016,
    4, 516, 260, 772, 132, 644, 388, 900, 68, 580, 324, 836, 196, 708, 452, 964,
    36, 548, 292, 804, 164, 676, 420, 932, 100, 612, 356, 868, 228, 740, 484, 996,
    20, 532, 276, 788, 148, 660, 404, 916, 84, 596, 340, 852, 212, 724, 468, 980,
    52, 564, 308, 820, 180, 692, 436, 948, 116, 628, 372, 884, 244, 756, 500, 1012,
    12, 524, 268, 780, 140, 652, 396, 908, 76, 588, 332, 844, 204, 716, 460, 972,
    44, 556, 300, 812, 172, 684, 428, 940, 108, 620, 364, 876, 236, 748, 492, 1004,
    28, 540, 284, 796, 156, 668, 412, 924, 92, 604, 348, 860, 220, 732, 476, 988,
    60, 572, 316, 828, 188, 700, 444, 956, 124, 636, 380, 892, 252, 764, 508, 1020,
    2, 514, 258, 770, 130, 642, 386, 898, 66, 578, 322, 834, 194, 706, 450, 962,
    34, 546, 290, 802, 162, 674, 418, 930, 98, 610, 354, 866, 226, 738, 482, 994,
    18, 530, 274, 786, 146, 658, 402, 914, 82, 594, 338, 850, 210, 722, 466, 978,
    50, 562, 306, 818, 178, 690, 434, 946, 114, 626, 370, 882, 242, 754, 498, 1010,
    10, 522, 266, 778, 138, 650, 394, 906, 74, 586, 330, 842, 202, 714, 458, 970,
    42, 554, 298, 810, 170, 682, 426, 938, 106, 618, 362, 874, 234, 746, 490, 1002,
    26, 538, 282, 794, 154, 666, 410, 922, 90, 602, 346, 858, 218, 730, 474, 986,
    58, 570, 314, 826, 186, 698, 442, 954, 122, 634, 378, 890, 250, 762, 506, 1018,
    6, 518, 262, 774, 134, 646, 390, 902, 70, 582, 326, 838, 198, 710, 454, 966,
    38, 550, 294, 806, 166, 678, 422, 934, 102, 614, 358, 870, 230, 742, 486, 998,
    22, 534, 278, 790, 150, 662, 406, 918, 86, 598, 342, 854, 214, 726, 470, 982,
    54, 566, 310, 822, 182, 694, 438, 950, 118, 630, 374, 886, 246, 758, 502, 1014,
    14, 526, 270, 782, 142, 654, 398, 910, 78, 590, 334, 846, 206, 718, 462, 974,
    46, 558, 302, 814, 174, 686, 430, 942, 110, 622, 366, 878, 238, 750, 494, 1006,
    30, 542, 286, 798, 158, 670, 414, 926, 94, 606, 350, 862, 222, 734, 478, 990,
    62, 574, 318, 830, 190, 702, 446, 958, 126, 638, 382, 894, 254, 766, 510, 1022,
    1, 513, 257, 769, 129, 641, 385, 897, 65, 577, 321, 833, 193, 705, 449, 961,
    33, 545, 289, 801, 161, 673, 417, 929, 97, 609, 353, 865, 225, 737, 481, 993,
    17, 529, 273, 785, 145, 657, 401, 913, 81, 593, 337, 849, 209, 721, 465, 977,
    49, 561, 305, 817, 177, 689, 433, 945, 113, 625, 369, 881, 241, 753, 497, 1009,
    9, 521, 265, 777, 137, 649, 393, 905, 73, 585, 329, 841, 201, 713, 457, 969,
    41, 553, 297, 809, 169, 681, 425, 937, 105, 617, 361, 873, 233, 745, 489, 1001,
    25, 537, 281, 793, 153, 665, 409, 921, 89, 601, 345, 857, 217, 729, 473, 985,
    57, 569, 313, 825, 185, 697, 441, 953, 121, 633, 377, 889, 249, 761, 505, 1017,
    5, 517, 261, 773, 133, 645, 389, 901, 69, 581, 325, 837, 197, 709, 453, 965,
    37, 549, 293, 805, 165, 677, 421, 933, 101, 613, 357, 869, 229, 741, 485, 997,
    21, 533, 277, 789, 149, 661, 405, 917, 85, 597, 341, 853, 213, 725, 469, 981,
    53, 565, 309, 821, 181, 693, 437, 949, 117, 629, 373, 885, 245, 757, 501, 1013,
    13, 525, 269, 781, 141, 653, 397, 909, 77, 589, 333, 845, 205, 717, 461, 973,
    45, 557, 301, 813, 173, 685, 429, 941, 109, 621, 365, 877, 237, 749, 493, 1005,
    29, 541, 285, 797, 157, 669, 413, 925, 93, 605, 349, 861, 221, 733, 477, 989,
    61, 573, 317, 829, 189, 701, 445, 957, 125, 637, 381, 893, 253, 765, 509, 1021,
    3, 515, 259, 771, 131, 643, 387, 899, 67, 579, 323, 835, 195, 707, 451, 963,
    35, 547, 291, 803, 163, 675, 419, 931, 99, 611, 355, 867, 227, 739, 483, 995,
    19, 531, 275, 787, 147, 659, 403, 915, 83, 595, 339, 851, 211, 723, 467, 979,
    51, 563, 307, 819, 179, 691, 435, 947, 115, 627, 371, 883, 243, 755, 499, 1011,
    11, 523, 267, 779, 139, 651, 395, 907, 75, 587, 331, 843, 203, 715, 459, 971,
    43, 555, 299, 811, 171, 683, 427, 939, 107, 619, 363, 875, 235, 747, 491, 1003,
    27, 539, 283, 795, 155, 667, 411, 923, 91, 603, 347, 859, 219, 731, 475, 987,
    59, 571, 315, 827, 187, 699, 443, 955, 123, 635, 379, 891, 251, 763, 507, 1019,
    7, 519, 263, 775, 135, 647, 391, 903, 71, 583, 327, 839, 199, 711, 455, 967,
    39, 551, 295, 807, 167, 679, 423, 935, 103, 615, 359, 871, 231, 743, 487, 999,
    23, 535, 279, 791, 151, 663, 407, 919, 87, 599, 343, 855, 215, 727, 471, 983,
    55, 567, 311, 823, 183, 695, 439, 951, 119, 631, 375, 887, 247, 759, 503, 1015,
    15, 527, 271, 783, 143, 655, 399, 911, 79, 591, 335, 847, 207, 719, 463, 975,
    47, 559, 303, 815, 175, 687, 431, 943, 111, 623, 367, 879, 239, 751, 495, 1007,
    31, 543, 287, 799, 159, 671, 415, 927, 95, 607, 351, 863, 223, 735, 479, 991,
    63, 575, 319, 831, 191, 703, 447, 959, 127, 639, 383, 895, 255, 767, 511, 1023,};

// ---------------------------------------------------------------------------
// Headers

bool CZentile::CChunkFile::FileHeader::is_usable() const
{
    return magic == kMagic && columns > 0 && rows > 0 && columns <= kMaxGridSide && rows <= kMaxGridSide;
}

bool CZentile::CChunkFile::ChunkHeader::is_good() const
{
    // The cast turns a negative word count into a huge one, so -1 (0xFFFFFFFF) is rejected as
    // well.
    if (uint32_t(level_words[0]) >= 0x100000u)
        return false;
    // Counts may stay equal but never grow: {1000, 400, 400, ...} passes, {300, 500, ...} fails.
    for (int k = 0; k + 1 < kLevels; ++k) {
        if (level_words[k] < level_words[k + 1])
            return false;
    }
    return true;
}

int CZentile::CChunkFile::ChunkHeader::level_present() const
{
    for (int k = 0; k < kLevels; ++k) {
        // Counts never grow with k, so the first count covered is the finest level present: with
        // {1000, 400, 100, ...} and 450 words present the result is 1.
        if (words_present >= level_words[k])
            return k;
    }
    return -1;
}

uint8_t CZentile::CChunkFile::checksumOf(const uint32_t *words, int count)
{
    uint32_t s = 0;
    for (int i = 0; i < count; ++i)
        s += words[i];
    // The low byte of this sum is the sum of the four bytes of s: s = 0x01020304 gives
    // 0x04+0x03+0x02+0x01 = 0x0A.
    return uint8_t(s + (s >> 8) + (s >> 16) + (s >> 24));
}

bool CZentile::CChunkFile::CheckChecksum(const ChunkHeader &header, int level, const uint32_t *words)
{
    if (level < 0 || level >= kLevels)
        return false;
    const int count = header.level_words[level];
    // A negative word count is checksummed as zero words, which gives 0.
    return checksumOf(words, count > 0 ? count : 0) == header.level_checksum[level];
}

// ---------------------------------------------------------------------------
// Opening

CZentile::CChunkFile::CChunkFile(const std::string &path, int origin_, bool lookOnly)
    : local_path(path), origin(origin_)
{
    // With lookOnly, or when the read-write open fails, the store is opened read-only.
    if (lookOnly || !file.ReOpen(path.c_str(), CFile64::modeReadWrite))
        file.ReOpen(path.c_str(), CFile64::modeRead);
    FileHeader h;
    // On a short read the header stays all zero (magic 0), and hasHeader and the readers treat
    // that as "no header yet".
    if (file.LockedRead(0, &h, int(sizeof h)) == int(sizeof h)) {
        if (!h.is_usable()) {
            qCDebug(lcChunkStore) << "not a usable chunk store:" << path.c_str();
            file.Close();
            return;
        }
        header = h;
    }
}

CZentile::CChunkFile::~CChunkFile()
{
    file.Close();
}

int64_t CZentile::CChunkFile::get_chunk_index(int column, int row) const
{
    // Arguments come column first. With origin 0 and 100 columns, row 2, column 5 gives 205.
    return column + origin + int64_t(row) * headerCopy().columns;
}

bool CZentile::CChunkFile::hasHeader() const
{
    QMutexLocker lock(&m_headerMutex);
    return header.magic != 0;
}

CZentile::CChunkFile::FileHeader CZentile::CChunkFile::headerCopy() const
{
    // The copy is taken under the mutex, so decode threads never see a header that WriteHeader is
    // halfway through.
    QMutexLocker lock(&m_headerMutex);
    return header;
}

bool CZentile::CChunkFile::WriteHeader(const FileHeader &h)
{
    // Read-only stores and unusable headers are refused before anything is written.
    if (!file.isWritable() || !h.is_usable())
        return false;
    if (!file.LockedWrite(0, &h, int(sizeof h))) {
        file.Close();
        return false;
    }
    // Each index row is columns × 8 zero bytes, and 0 means absent. With 100 columns, row i starts
    // at 40 + 800·i.
    const std::vector<char> row(size_t(h.columns) * 8, 0);
    for (int i = 0; i < h.rows; ++i)
        file.LockedWrite(kIndexStart + int64_t(8) * h.columns * i, row.data(), int(row.size()));
    // The individual row writes are not checked; the file's error state is tested once, after the
    // loop.
    if (file.lastError() != 0)
        return false;
    // The in-memory header is set only after the index has been zeroed. A reader that sees the new
    // header therefore finds an index of absent entries.
    QMutexLocker lock(&m_headerMutex);
    header = h;
    return true;
}

// ---------------------------------------------------------------------------
// The index

int64_t CZentile::CChunkFile::entryPosition(int row, int column) const
{
    // No grid check is made here, unlike readIndexEntry; the caller must pass a chunk inside the
    // grid.
    return kIndexStart + 8 * (int64_t(row) * headerCopy().columns + column);
}

bool CZentile::CChunkFile::readIndexEntry(int row, int column, int64_t &entry)
{
    const FileHeader h = headerCopy();
    // On this false return, entry is left as the caller passed it.
    if (h.magic == 0 || row < 0 || column < 0 || row >= h.rows || column >= h.columns)
        return false;
    entry = 0;
    return file.LockedRead(kIndexStart + 8 * (int64_t(row) * h.columns + column), &entry, 8) == 8;
}

bool CZentile::CChunkFile::writeIndexEntry(int row, int column, int64_t value)
{
    return file.LockedWrite(entryPosition(row, column), &value, 8);
}

// ---------------------------------------------------------------------------
// Reading chunks

// What an absent chunk shows: palette index 1 with a line of index 0 along
// its top stored row and down the first column of every stored row.
void CZentile::CChunkFile::absentPattern(unsigned char *out, int level)
{
    // A level-l buffer holds 1024 >> l rows of 1024 bytes. It is filled with 1, then the first row
    // and the first byte of each row are set to 0. At level 2 that is 256 rows, 262144 bytes.
    std::memset(out, 1, size_t(kChunkBytes) >> level);
    std::memset(out, 0, kChunkSide);
    for (int r = 0; r < (kChunkSide >> level); ++r)
        out[size_t(r) * kChunkSide] = 0;
}

bool CZentile::CChunkFile::ReadChunk(int row, int column, int level, unsigned char *out, int64_t chunk_number,
                                     int &out_level, ThreadDataForRead *data)
{
    if (level < 0 || level >= kLevels)
        return false;
    const FileHeader h = headerCopy();
    // With no header, the chunk is drawn as absent and true is returned, so callers show the
    // placeholder instead of failing.
    if (h.magic == 0) {
        absentPattern(out, level);
        out_level = kNoLevel;
        return true;
    }
    if (row < 0 || column < 0 || row >= h.rows || column >= h.columns)
        return false;

    int64_t entry = 0;
    if (!readIndexEntry(row, column, entry))
        return false;
    if (entry == 0) {
        absentPattern(out, level);
        out_level = kNoLevel;
        return true;
    }
    // A blank chunk is all palette index 1 and counts as decoded at the requested level.
    if (entry == -1) {
        std::memset(out, 1, size_t(kChunkBytes) >> level);
        out_level = level;
        return true;
    }

    ChunkHeader ch;
    if (file.LockedRead(entry, &ch, int(sizeof ch)) != int(sizeof ch) || !ch.is_good())
        return false;

    // Levels 0 .. opaque_levels_to are kept in a form this reader does not
    // decode: the finest level it can use is the next coarser one.
    const int first = std::max(level, h.opaque_levels_to + 1);
    int found = kNoLevel;
    // Example: opaque_levels_to −1, level 0, level_words {1000, 400, 100, ...}, words_present 450:
    // level 0 is not covered, level 1 is, so found is 1.
    for (int k = first; k < kLevels; ++k) {
        if (ch.words_present >= ch.level_words[k]) {
            found = k;
            break;
        }
    }
    out_level = found;
    // When no level is present, out is left untouched and out_level is 10.
    if (found == kNoLevel)
        return true;

    // A level of no words cannot hold a stream: the chunk is as damaged as
    // one that fails to decode.
    const int words = ch.level_words[found];
    std::vector<uint32_t> local;
    // With thread data, the scratch buffer is reused from call to call. Without it, a fresh vector
    // is used for each call.
    std::vector<uint32_t> &scratch = data ? data->scratch : local;
    if (words > 0 && scratch.size() < size_t(words))
        scratch.resize((size_t(words) + 1023) & ~size_t(1023));
    // The coded words follow directly after the 76-byte ChunkHeader.
    if (words > 0 && file.LockedRead(entry + int64_t(sizeof ch), scratch.data(), words * 4) != words * 4)
        return false;
    if (words <= 0 ||
        !CHuffmanEncoding::decode_run(scratch.data(), unsigned(words), out, unsigned(kChunkBytes >> found))) {
        qCDebug(lcChunkStore) << "chunk" << row << column << "does not decode; marked absent";
        // Setting the entry to 0 makes later reads and ChunkIsFullyDownloaded treat the chunk as
        // absent.
        writeIndexEntry(row, column, 0);
        return false;
    }
    // Each pass copies the filled part onto the space after it, which doubles the rows. Found 3
    // and level 1 go 131072 → 262144 → 524288 bytes, the size of a level-1 buffer.
    for (int k = found; k > level; --k)
        std::memcpy(out + (kChunkBytes >> k), out, size_t(kChunkBytes) >> k);
    return true;
}

// ---------------------------------------------------------------------------
// How much is stored

bool CZentile::CChunkFile::ChunkIsFullyDownloaded(int row, int column)
{
    int64_t entry = 0;
    if (!readIndexEntry(row, column, entry) || entry == 0)
        return false;
    if (entry == -1)
        return true;
    ChunkHeader ch;
    if (file.LockedRead(entry, &ch, int(sizeof ch)) != int(sizeof ch) || !ch.is_good())
        return false;
    // Full means that level 0, the finest level, is entirely present.
    return ch.words_present >= ch.level_words[0];
}

bool CZentile::CChunkFile::IsBlank(int row, int column)
{
    int64_t entry = 0;
    // True for absent (0) and blank (−1) entries alike; false when the entry cannot be read.
    return readIndexEntry(row, column, entry) && entry <= 0;
}

bool CZentile::CChunkFile::appearsFullyDownloaded()
{
    const FileHeader h = headerCopy();
    if (h.magic == 0)
        return false;
    // The margin skips edge chunks: a 100 × 60 grid gives (100+60)/32 = 5. When the margin reaches
    // the row count, nothing is sampled and the store counts as full.
    const int margin = (h.columns + h.rows) / 32;
    if (margin >= h.rows)
        return true;
    // For 100 × 60 the step is 60/16+1 = 4. Rows 5, 9, ..., 57 are read, each 90 entries starting
    // at column 5.
    const int step = h.rows / 16 + 1;
    const int count = h.columns - 2 * margin;
    std::vector<int64_t> entries(size_t(std::max(count, 0)));
    for (int r = margin; r < h.rows; r += step) {
        // A grid too narrow for the margins samples nothing and counts as full.
        if (count <= 0)
            continue;
        const int bytes = count * 8;
        if (file.LockedRead(kIndexStart + 8 * (int64_t(r) * h.columns + margin), entries.data(), bytes) != bytes)
            return false;
        // Only absent (0) entries fail the test; blank −1 entries count as present.
        if (std::find(entries.begin(), entries.end(), 0) != entries.end())
            return false;
    }
    return true;
}
