/*
 * Reads and writes one settings entry; storing compares with the held value first, so unchanged
 * text causes no write.
 */
#include "fetch/video-format-setting.h"

#include "app/settings-store.h"

juce::String loadVideoFormat()
{
    return sessionGetString ("videoFormat");
}

void storeVideoFormat (const juce::String& text)
{
    if (sessionGetString ("videoFormat") != text)
        sessionSetVar ("videoFormat", text);
}
