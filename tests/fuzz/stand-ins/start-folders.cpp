// The fuzz targets read no settings: the save folder typed by the user is none, so a stored
// saved file is kept only inside the program's own folders.
#include "app/start-folders.h"

juce::String loadSaveFolderPath()
{
    return {};
}
