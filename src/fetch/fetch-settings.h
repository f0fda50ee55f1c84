#pragma once

#include "fetch/fetch-tools.h"
#include "fetch/link-classify.h"
#include "fetch/update-install.h"

namespace fetch
{
// Message thread: the settings of the fetcher and the updater, each one that is
// empty (or unreadable) giving its built-in value.
//   "fetchToolUrl", "converterArchiveUrl": another address to download a tool from, taken only
//   for a tool the build carries a digest for, and checked against that digest; the digests are
//   the build's own (defaultFetchToolSources), never a setting, and "fetchToolDigest" and
//   "converterArchiveDigest" are not read (one line in the log says so)
//   "mediaSites" (one site a line, see mediaSitesFromText)
//   "updateHosts" (names separated by spaces or commas); the key that signs updates is the
//   build's own (releaseUpdateKey), never a setting
FetchToolSources fetchToolSourcesFromSettings (const FetchToolSources& built = defaultFetchToolSources());
std::vector<MediaSite> mediaSitesFromSettings();
UpdateSettings updateSettingsFromSettings();
} // namespace fetch
