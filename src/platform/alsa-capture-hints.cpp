/*
 * Reads two facts from ALSA's configuration: which PCM entries may capture, and whether a named
 * PCM's type is a sound server. The first walks ALSA's hint array through one text helper; the
 * second searches the configuration tree. An error from ALSA gives an empty list or false.
 */
#include "platform/alsa-capture-hints.h"

#include "platform/untrusted-input.h"

#include <alsa/asoundlib.h>

#include <cstring>

namespace platform
{
namespace
{
juce::String hintText (const void* hint, const char* field)
{
    // The text is ours to free; null means the hint lacks this field.
    char* text = snd_device_name_get_hint (hint, field);
    const auto result = text != nullptr ? textFromOutside (text, std::strlen (text)) : juce::String();
    ::free (text);
    return result;
}
} // namespace

std::vector<std::pair<juce::String, juce::String>> alsaCaptureHints()
{
    std::vector<std::pair<juce::String, juce::String>> found;
    void** hints = nullptr;
    if (snd_device_name_hint (-1, "pcm", &hints) != 0 || hints == nullptr)
        return found;
    for (auto** h = hints; *h != nullptr; ++h)
    {
        const auto id = hintText (*h, "NAME");
        // An entry good for both directions has no IOID, so only "Output" is ruled out.
        if (id.isNotEmpty() && hintText (*h, "IOID") != "Output")
            found.emplace_back (id, hintText (*h, "DESC"));
    }
    snd_device_name_free_hint (hints);
    return found;
}

bool alsaPcmReachesSoundServer (const juce::String& pcmName)
{
    if (pcmName.isEmpty() || snd_config_update() < 0 || snd_config == nullptr)
        return false;
    snd_config_t* definition = nullptr;
    if (snd_config_search_definition (snd_config, "pcm", pcmName.toRawUTF8(), &definition) < 0 || definition == nullptr)
        return false;
    snd_config_t* type = nullptr;
    const char* text = nullptr;
    bool server = false;
    if (snd_config_search (definition, "type", &type) >= 0 && snd_config_get_string (type, &text) >= 0 &&
        text != nullptr)
        server = juce::String (text) == "pulse" || juce::String (text) == "pipewire";
    // text points into definition, so the comparison has to come before this.
    snd_config_delete (definition);
    return server;
}
} // namespace platform
