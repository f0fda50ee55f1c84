#pragma once

#include "fetch/fetch-tools.h"
#include "fetch/link-classify.h"
#include "fetch/update-install.h"

namespace fetch
{
// Message thread: the settings of the fetcher and the updater, each one that is
// empty (or unreadable) giving its built-in value.
//   "fetchToolUrl", "fetchToolDigest", "converterArchiveUrl", "converterArchiveDigest"
//   "mediaSites" (one site a line, see mediaSitesFromText)
//   "updateHosts" (names separated by spaces or commas); the key that signs updates is the
//   build's own (releaseUpdateKey), never a setting
FetchToolSources fetchToolSourcesFromSettings();
std::vector<MediaSite> mediaSitesFromSettings();
UpdateSettings updateSettingsFromSettings();
} // namespace fetch
