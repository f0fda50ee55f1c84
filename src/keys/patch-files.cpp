#include "keys/patch-files.h"

#include "app/atomic-file.h"
#include "keys/keyboard-synth.h"

bool writePatchFile (const juce::File& file, const KeyboardSettings& settings)
{
    const auto parent = file.getParentDirectory();
    if (!parent.isDirectory() && !parent.createDirectory())
        return false;
    auto* o = new juce::DynamicObject();
    o->setProperty ("format", "Tundrel synth patch");
    o->setProperty ("version", 1);
    o->setProperty ("patch", settings.toVar());
    return replaceFileAtomically (file, jsonText (juce::var (o)), 0666, true);
}

// ---- The synth's patch operations ----

bool KeyboardSynth::exportPatch (const juce::File& file)
{
    return writePatchFile (file, getSettings());
}

bool KeyboardSynth::loadPatchFile (const juce::File& file)
{
    juce::var patch;
    if (!file.existsAsFile() || !readPatchText (file.loadFileAsString(), patch))
    {
        status (file.getFileName() + " is not a synth patch.");
        return false;
    }
    setSettings (Settings::fromVar (patch, getSettings()));
    return true;
}

bool KeyboardSynth::savePatchAs (const juce::File& folder, const juce::String& name, juce::File& saved)
{
    const auto clean = sanitizePatchName (name);
    if (clean.isEmpty())
    {
        status ("Name the patch with letters or numbers.");
        return false;
    }
    const auto file = folder.getChildFile (clean + ".jxpatch");
    if (!writePatchFile (file, getSettings()))
    {
        status ("Could not save the patch.");
        return false;
    }
    saved = file;
    status ("Saved " + clean + " in " + folder.getFileName() + ".");
    return true;
}

namespace
{
juce::String folderFileName (int model)
{
    return model == 2 ? "mega-patch-folder.txt" : "synth-patch-folder.txt";
}

bool looksAbsolute (const juce::String& path)
{
    if (path.startsWithChar ('/') || path.startsWithChar ('\\'))
        return true;
    return path.length() >= 2 && juce::CharacterFunctions::isLetter (path[0]) && path[1] == ':' &&
           (path.length() == 2 || path[2] == '/' || path[2] == '\\');
}
} // namespace

juce::File KeyboardSynth::patchFolderFor()
{
    const auto data = getDataFolder();
    if (data == juce::File())
        return {};
    const int model = getSettings().model;
    const auto chosen = data.getChildFile (folderFileName (model)).loadFileAsString().trim();
    if (chosen.isNotEmpty() && looksAbsolute (chosen) && juce::File (chosen).isDirectory())
        return juce::File (chosen);
    return data.getChildFile (model == 2 ? "Mega Patches" : "Synth Patches");
}

bool KeyboardSynth::hasCustomPatchFolder()
{
    const auto data = getDataFolder();
    return data != juce::File() &&
           data.getChildFile (folderFileName (getSettings().model)).loadFileAsString().trim().isNotEmpty();
}

void KeyboardSynth::setPatchFolder (const juce::String& path)
{
    const auto data = getDataFolder();
    if (data == juce::File())
        return;
    const auto file = data.getChildFile (folderFileName (getSettings().model));
    if (path.isNotEmpty())
        replaceFileAtomically (file, path, 0600, false);
    else
        file.deleteFile();
    migrateSynthPresets();
}

void KeyboardSynth::migrateSynthPresets()
{
    const auto folder = patchFolderFor();
    if (folder == juce::File() || !folder.createDirectory())
        return;
    const int model = getSettings().model;
    for (const auto& kind : patchKindFolders (model))
        folder.getChildFile (kind).createDirectory();
    if (model == 2)
        return;
    const auto data = getDataFolder();
    const auto marker = data.getChildFile ("synth-presets-moved");
    if (marker.existsAsFile())
        return;
    for (const auto& old : data.getChildFile ("synth-presets").findChildFiles (juce::File::findFiles, false, "*.json"))
    {
        const auto target = folder.getChildFile (old.getFileNameWithoutExtension() + ".jxpatch");
        if (!target.exists())
            old.copyFileTo (target);
    }
    replaceFileAtomically (marker, juce::String ("1"), 0600, false);
}
