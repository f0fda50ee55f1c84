/*
 * Keeps a list of saved web pages and folder names in memory and mirrors it to a JSON file. The
 * free functions clean names, compare them and convert between text and structures; the class
 * methods change the list and write the whole file again. Pages are matched through pageKey and
 * folders through sameFolderName, so spelling differences make no duplicates. A page refers to its
 * folder by name, not by index, so renaming or removing a folder has to touch the pages too. load
 * has to run before the first change, because the constructor reads nothing and a save would
 * replace the file with the list in memory.
 */
#include "page/bookmarks-file.h"

#include "app/json-fields.h"

#include "app/atomic-file.h"
#include "platform/untrusted-input.h"

#include <algorithm>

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
    // Characters are swapped one for one, so the replacement needs as many spaces as there are
    // characters to replace.
    auto name = typed.trim().replaceCharacters ("\r\n\t", "   ");
    // One pass only halves a run of spaces: four become two, then one. Hence the loop, which ends
    // because each pass shortens the text.
    while (name.contains ("  "))
        name = name.replace ("  ", " ");
    return name.trim().substring (0, maxFolderNameLength);
}

bool sameFolderName (const juce::String& a, const juce::String& b)
{
    // The trim also matters for cleaned names: a cut at the length limit can leave a space at the
    // end.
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
        // The var made from this object below takes a counted reference and frees it; nothing here
        // deletes it.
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

    return jsonfield::crlfJsonText (juce::var (root));
}

// Builds what it can: entries that are no object or have no address are skipped, and a root that
// is neither array nor object gives empty lists.
SavedPages parseSavedPagesJson (const juce::String& text)
{
    SavedPages saved;
    const auto root = parseUntrustedJson (text);

    auto readPages = [&saved] (const juce::var& array)
    {
        if (auto* items = array.getArray())
            for (auto& item : *items)
            {
                // Null for numbers, texts and other values that are not objects.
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
                // A folder that only a page names joins the list, so after reading, every
                // non-empty page folder has its entry there.
                if (p.folder.isNotEmpty() && !hasFolder (saved, p.folder))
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
        // Read before the pages, so the listed order stands and folders known only from pages
        // follow at the end.
        if (auto* folders = o->getProperty ("folders").getArray())
            for (auto& f : *folders)
            {
                const auto name = cleanFolderName (f.toString());
                if (name.isNotEmpty() && !hasFolder (saved, name))
                    saved.folders.add (name);
            }
        readPages (o->getProperty ("pages"));
    }
    return saved;
}

SavedPages loadSavedPages (const juce::File& file)
{
    // No file yet, as on a first start, is an empty list and not an error.
    if (!file.existsAsFile())
        return {};
    return parseSavedPagesJson (textOfFile (file));
}

bool saveSavedPages (const juce::File& file, const SavedPages& saved)
{
    // A directory that already exists counts as success here.
    if (!file.getParentDirectory().createDirectory())
        return false;
    // Page addresses are the user's own: readable by nobody else.
    return replaceFileAtomically (file, writeSavedPagesJson (saved), 0600);
}

SavedPagesList::SavedPagesList (juce::File bookmarksFile) : file (std::move (bookmarksFile)) {}

void SavedPagesList::load()
{
    saved = loadSavedPages (file);
}

void SavedPagesList::save()
{
    saveSavedPages (file, saved);
}

bool SavedPagesList::isPageSaved (const juce::String& url) const
{
    if (url.isEmpty())
        return false;
    const auto key = pageKey (url);
    for (auto& p : saved.pages)
        if (pageKey (p.url) == key)
            return true;
    return false;
}

bool SavedPagesList::hasFolder (const juce::String& name) const
{
    return page::hasFolder (saved, name);
}

juce::String SavedPagesList::addPage (const juce::String& url, const juce::String& title,
                                      const juce::String& intoFolder)
{
    const auto key = pageKey (url);
    const auto cleanTitle = title.trim().substring (0, maxSavedTitleLength);
    for (auto& p : saved.pages)
        if (pageKey (p.url) == key)
        {
            // A blank title leaves the stored one alone, so saving again never wipes a title.
            if (cleanTitle.isNotEmpty())
                p.title = cleanTitle;
            save();
            return "Page already saved";
        }

    // Takes the stored spelling of the folder: "music" finds "Music" and saves "Music". An unknown
    // name leaves this empty, which means the main list.
    juce::String folder;
    for (auto& f : saved.folders)
        if (intoFolder.isNotEmpty() && sameFolderName (f, intoFolder))
            folder = f;
    saved.pages.insert (saved.pages.begin(), SavedPage{url.substring (0, maxSavedUrlLength), cleanTitle, folder});
    save();
    return folder.isNotEmpty() ? "Saved page in " + folder : juce::String ("Saved page");
}

void SavedPagesList::removePage (const juce::String& url)
{
    const auto key = pageKey (url);
    saved.pages.erase (std::remove_if (saved.pages.begin(), saved.pages.end(),
                                       [&key] (const SavedPage& p) { return pageKey (p.url) == key; }),
                       saved.pages.end());
    save();
}

juce::String SavedPagesList::movePage (const juce::String& url, const juce::String& folder)
{
    // Refused before anything changes, so a page cannot be sent to a folder that is not in the
    // list.
    if (folder.isNotEmpty() && !hasFolder (folder))
        return {};
    const auto key = pageKey (url);
    for (auto& p : saved.pages)
        if (pageKey (p.url) == key)
        {
            p.folder = folder;
            save();
            return folder.isNotEmpty() ? "Moved to " + folder : juce::String ("Moved to the main list");
        }
    return {};
}

// Refusals come back with an empty name and the reason as status; nothing is changed or written
// then.
SavedPagesList::FolderResult SavedPagesList::newFolder (const juce::String& typed)
{
    const auto name = cleanFolderName (typed);
    if (name.isEmpty())
        return {{}, "Type a folder name"};
    if (hasFolder (name))
        return {{}, "That folder is already there"};
    saved.folders.insert (0, name);
    save();
    return {name, "Folder " + name};
}

SavedPagesList::FolderResult SavedPagesList::renameFolder (const juce::String& oldName, const juce::String& typed)
{
    const auto name = cleanFolderName (typed);
    if (name.isEmpty())
        return {{}, "Type a folder name"};
    // Has to come before the hasFolder test, which would find the folder itself and refuse the
    // name as taken.
    if (sameFolderName (name, oldName))
        return {name, {}};
    if (hasFolder (name))
        return {{}, "That folder is already there"};
    for (auto& f : saved.folders)
        if (sameFolderName (f, oldName))
            f = name;
    // Pages hold the folder's name, so they follow the rename; otherwise they would point to a
    // folder that is gone, and the next load would bring the old name back.
    for (auto& p : saved.pages)
        if (p.folder.isNotEmpty() && sameFolderName (p.folder, oldName))
            p.folder = name;
    save();
    return {name, "Renamed folder to " + name};
}

juce::String SavedPagesList::removeFolder (const juce::String& name)
{
    // Runs backwards so that removing an entry does not shift the ones still to be checked.
    for (int i = saved.folders.size(); --i >= 0;)
        if (sameFolderName (saved.folders[i], name))
            saved.folders.remove (i);
    // The pages themselves stay; an empty folder puts them in the main list.
    for (auto& p : saved.pages)
        if (p.folder.isNotEmpty() && sameFolderName (p.folder, name))
            p.folder = {};
    save();
    return "Removed folder. Those pages are in the main list.";
}
} // namespace page
