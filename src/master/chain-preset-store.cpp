/*
 * Keeps the user's preset list as one session text, so each save replaces the whole list.
 */
#include "master/chain-presets.h"

#include "app/settings-store.h"

std::vector<SavedChainPreset> loadChainPresets()
{
    return parseSavedPresetsText (sessionGetString ("chainPresets"));
}

void saveChainPresets (const std::vector<SavedChainPreset>& presets)
{
    sessionSetVar ("chainPresets", writeSavedPresetsText (presets));
}
