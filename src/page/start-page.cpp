/*
 * Serves the program's own start page, a plain black document, from memory. A request path is
 * matched exactly, and anything but the two known paths gets a default-built Resource.
 */
#include "page/start-page.h"

namespace page
{
const juce::String& startPageHtml()
{
    // Built once, on first use, so the returned reference stays valid until the program exits.
    static const juce::String html ("<!DOCTYPE html><html style=\"background:#000;color-scheme:dark\"><head>"
                                    "<meta name=\"color-scheme\" content=\"dark\"><style>"
                                    "html,body{margin:0;width:100%;height:100%;background:#000!important}"
                                    "</style></head><body style=\"background:#000\"></body></html>");
    return html;
}

std::optional<platform::PageHost::Resource> servePageResource (const juce::String& path)
{
    if (path != "/" && path != "/index.html")
        return std::nullopt;
    platform::PageHost::Resource r;
    r.status = 200;
    r.mimeType = "text/html";
    // The byte count leaves out the terminating null, so the body ends with the closing tag.
    r.data.append (startPageHtml().toRawUTF8(), startPageHtml().getNumBytesAsUTF8());
    return r;
}

platform::PageHost::Resource pageResourceOrNotFound (const juce::String& path)
{
    if (auto r = servePageResource (path))
        return *r;
    return {};
}

juce::String backendResourceRoot()
{
    return "tundrel://app/";
}
} // namespace page
