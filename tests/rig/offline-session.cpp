/*
 * Readies a session file before a program reads it: the constructor puts a blank page on the
 * loopback site, then fills in whichever keys the file lacks.
 */
#include "rig/offline-session.h"

namespace rig
{
OfflineSession::OfflineSession (const juce::File& sessionFile) : session (sessionFile)
{
    TinySite::Answer blank;
    const juce::String page = "<!doctype html><html><head><title>Blank</title></head><body></body></html>";
    blank.body.append (page.toRawUTF8(), page.getNumBytesAsUTF8());
    blank.contentType = "text/html";
    site.answer ("/", blank);
    apply();
}

void OfflineSession::apply()
{
    auto object = juce::JSON::parse (session.loadFileAsString());
    // A missing or malformed file, or one whose root is not an object, starts over as an empty
    // object and so gains both keys.
    if (object.getDynamicObject() == nullptr)
        object = juce::var (new juce::DynamicObject());
    auto& keys = *object.getDynamicObject();
    bool changed = false;
    if (!keys.hasProperty ("startPage") && !keys.hasProperty ("url"))
    {
        keys.setProperty ("startPage", startPage());
        changed = true;
    }
    if (!keys.hasProperty ("updateHosts"))
    {
        keys.setProperty ("updateHosts", "127.0.0.1:" + juce::String (site.getPort()));
        changed = true;
    }
    // When nothing was added, the file keeps its exact text.
    if (changed)
    {
        session.getParentDirectory().createDirectory();
        session.replaceWithText (juce::JSON::toString (object));
    }
}
} // namespace rig
