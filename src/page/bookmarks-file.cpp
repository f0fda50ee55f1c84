#include "page/bookmarks-file.h"

namespace page
{
juce::String pageKey (const juce::String& url)
{
    auto key = url.trim();
    while (key.endsWithChar ('/'))
        key = key.dropLastCharacters (1);
    return key.toLowerCase();
}

juce::String cleanFolderName (const juce::String& typed)
{
    auto name = typed.trim().replaceCharacters ("\r\n\t", "   ");
    while (name.contains ("  "))
        name = name.replace ("  ", " ");
    return name.trim().substring (0, maxFolderNameLength);
}

bool sameFolderName (const juce::String& a, const juce::String& b)
{
    return a.trim().equalsIgnoreCase (b.trim());
}

bool hasFolder (const SavedPages& saved, const juce::String& name)
{
    for (auto& f : saved.folders)
        if (sameFolderName (f, name))
            return true;
    return false;
}

juce::String writeSavedPagesJson (const SavedPages& saved)
{
    juce::Array<juce::var> folders;
    for (auto& f : saved.folders)
        folders.add (f);

    juce::Array<juce::var> pages;
    for (auto& p : saved.pages)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("url", p.url);
        o->setProperty ("title", p.title);
        if (p.folder.isNotEmpty())
            o->setProperty ("folder", p.folder);
        pages.add (juce::var (o));
    }

    auto* root = new juce::DynamicObject();
    root->setProperty ("folders", folders);
    root->setProperty ("pages", pages);

    const auto text = juce::JSON::toString (juce::var (root), false);
    return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
}

SavedPages parseSavedPagesJson (const juce::String& text)
{
    SavedPages saved;
    const auto root = juce::JSON::parse (text);

    auto readPages = [&saved] (const juce::var& array)
    {
        if (auto* items = array.getArray())
            for (auto& item : *items)
            {
                auto* o = item.getDynamicObject();
                if (o == nullptr)
                    continue;
                const auto url = o->getProperty ("url").toString().trim();
                if (url.isEmpty())
                    continue;
                SavedPage p;
                p.url = url.substring (0, maxSavedUrlLength);
                p.title = o->getProperty ("title").toString().trim().substring (0, maxSavedTitleLength);
                p.folder = cleanFolderName (o->getProperty ("folder").toString());
                if (p.folder.isNotEmpty() && ! hasFolder (saved, p.folder))
                    saved.folders.add (p.folder);
                saved.pages.push_back (p);
            }
    };

    if (root.isArray())
    {
        readPages (root);
        return saved;
    }
    if (auto* o = root.getDynamicObject())
    {
        if (auto* folders = o->getProperty ("folders").getArray())
            for (auto& f : *folders)
            {
                const auto name = cleanFolderName (f.toString());
                if (name.isNotEmpty() && ! hasFolder (saved, name))
                    saved.folders.add (name);
            }
        readPages (o->getProperty ("pages"));
    }
    return saved;
}

SavedPages loadSavedPages (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};
    return parseSavedPagesJson (file.loadFileAsString());
}

bool saveSavedPages (const juce::File& file, const SavedPages& saved)
{
    if (! file.getParentDirectory().createDirectory())
        return false;
    const auto temp = file.getSiblingFile ("." + file.getFileName() + ".tmp");
    const auto text = writeSavedPagesJson (saved);
    if (! temp.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return false;
    if (temp.moveFileTo (file))
        return true;
    temp.deleteFile();
    return false;
}
} // namespace page
