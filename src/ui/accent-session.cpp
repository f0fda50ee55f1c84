#include "app/settings-store.h"
#include "ui/accent-colours.h"

// Kept apart from accent-colours.cpp so that code using only the table does
// not need the settings store linked.
namespace Accents
{
void loadFromSession()
{
    load ([] (const juce::String& key) { return sessionGetString (key); });
}

void saveToSession (int index)
{
    sessionSetVar (sessionKey (index), storedText (get (index)));
}
} // namespace Accents
