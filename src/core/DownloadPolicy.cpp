/*
 * Holds the storage of the installed reader, which starts empty.
 */
#include "core/DownloadPolicy.h"

std::function<bool()> CDownloadPolicy::automatic_download;
