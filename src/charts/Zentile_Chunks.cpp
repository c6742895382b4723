// The chunk grid and the on-disk facts of chunked charts, for every chart.
#include "charts/ZTL_Chunk.h"
#include "charts/Zentile.h"

#include "core/formatMessage.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace {

// True for any path stat reaches, file or folder.
bool pathExists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The sizes of the regular files directly inside a folder.
int64_t folderFilesSize(const std::string &folder)
{
    // A folder that can't be opened counts as 0. S_ISREG leaves out "." and "..", subfolders and
    // anything stat fails on.
    DIR *d = ::opendir(folder.c_str());
    if (!d)
        return 0;
    int64_t total = 0;
    while (dirent *e = ::readdir(d)) {
        struct stat st;
        const std::string name = folder + "/" + e->d_name;
        if (::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            total += int64_t(st.st_size);
    }
    ::closedir(d);
    return total;
}

} // namespace

int64_t CZentile::get_chunk_index(int cx, int cy) const
{
    // Chunks are 16 tiles across, and the column count rounds up. Example: 40 tiles wide gives 3
    // columns, so chunk (2, 1) is m_chunkOrigin + 5.
    const int64_t columns = (widthInTiles() + 15) / 16;
    return int64_t(cy) * columns + m_chunkOrigin + cx;
}

void CZentile::get_chunk_xy(int64_t index, int &cx, int &cy) const
{
    // At least one column, so a zero width doesn't divide by zero.
    const int64_t columns = std::max((widthInTiles() + 15) / 16, 1);
    cy = int((index - m_chunkOrigin) / columns);
    cx = int((index - m_chunkOrigin) % columns);
}

bool CZentile::appearsFullyDownloaded(const std::string &path)
{
    // The lower-case extension is tried first, then the upper-case one.
    std::string store = change_file_extension(path, "zt3");
    if (!pathExists(store)) {
        store = change_file_extension(path, "ZT3");
        if (!pathExists(store))
            return false;
    }
    CChunkFile chunks(store, 0, true);
    return chunks.appearsFullyDownloaded();
}

int64_t CZentile::getZtlFileSize(const std::string &path)
{
    struct stat st;
    int64_t total = ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : 0;
    int64_t slices = folderFilesSize(change_file_extension(path, "ZT3"));
    // The upper-case folder wins, and the lower-case one is read only when that gives 0 bytes.
    if (slices == 0)
        slices = folderFilesSize(change_file_extension(path, "zt3"));
    return total + slices;
}
