// The synth's patch files and its patch folder, written on the disk pool.
#include "keys/patch-files.h"

#include "app/atomic-file.h"
#include "keys/keyboard-synth.h"
#include "platform/untrusted-input.h"

// The settings are copied before the job is queued, so the file holds the sound as it was at the
// call, whatever is edited while the write waits. The done callback may be empty, and it gets only
// the success flag, not the error text.
void KeyboardSynth::exportPatch (const juce::File& file, Written done)
{
    const auto sound = settings;
    files.write ([file, sound] (juce::String&) { return writePatchFile (file, sound); },
                 [done] (bool ok, const juce::String&)
                 {
                     if (done)
                         done (ok);
                 });
}

void KeyboardSynth::exportTfi (const juce::File& file, Written done)
{
    // Converted here, not in the job, so the job owns a finished block of bytes and never reads
    // the live settings.
    const auto bytes = megaToTfi (settings.mega);
    files.write (
        [file, bytes] (juce::String& error)
        { return replaceFileAtomically (file, bytes.getData(), bytes.getSize(), documentFileMode, true, &error); },
        [done] (bool ok, const juce::String&)
        {
            if (done)
                done (ok);
        });
}

// Reads on the calling thread, unlike the saves. A missing file and a text without a patch end the
// same way: a message, false, and the current sound left as it was.
bool KeyboardSynth::loadPatchFile (const juce::File& file)
{
    juce::var patch;
    if (!file.existsAsFile() || !readPatchText (textOfFile (file), patch))
    {
        say (file.getFileName() + " is not a synth patch.", StatusKind::failure);
        return false;
    }
    setSettings (Settings::fromVar (patch, getSettings()));
    return true;
}

// True means the write was queued, not that it worked; the outcome comes later through the status
// line and done. Names that clean to the same text share one file: "Lead!" and "Lead" both give
// Lead.jxpatch.
bool KeyboardSynth::savePatchAs (const juce::File& folder, const juce::String& name, juce::File& saved, Written done)
{
    const auto clean = sanitizePatchName (name);
    if (clean.isEmpty())
    {
        say ("Name the patch with letters or numbers.", StatusKind::failure);
        return false;
    }
    const auto file = folder.getChildFile (clean + ".jxpatch");
    // Set before the write is queued, so the caller knows the path at once, though the file may
    // not exist yet.
    saved = file;
    const auto sound = settings;
    files.write ([file, sound] (juce::String&) { return writePatchFile (file, sound); },
                 [this, clean, folder, done] (bool ok, const juce::String&)
                 {
                     say (ok ? "Saved " + clean + " in " + folder.getFileName() + "."
                             : juce::String ("Could not save the patch."),
                          ok ? StatusKind::news : StatusKind::failure);
                     if (done)
                         done (ok);
                 });
    return true;
}

void KeyboardSynth::importPatches (const juce::Array<juce::File>& chosen, const juce::File& folder, Imported done)
{
    // The files are read, converted and copied on the disk pool; the count and the last one come
    // back here.
    struct Result
    {
        int count = 0;
        juce::File last;
    };
    // Shared by both lambdas: the job fills it in, and the callback reads it once the job is over.
    auto result = std::make_shared<Result>();
    files.write (
        [chosen, folder, sound = settings, result] (juce::String&)
        {
            for (const auto& file : chosen)
            {
                // Picked inside the loop, after the file before it has been written, so two chosen
                // files with the same name don't collide. If Bass.jxpatch is taken, the next one
                // becomes Bass2.jxpatch.
                const auto dest =
                    folder.getNonexistentChildFile (file.getFileNameWithoutExtension(), ".jxpatch", false);
                bool copied = false;
                if (file.getFileExtension().equalsIgnoreCase (".tfi"))
                {
                    juce::MemoryBlock bytes;
                    // A TFI holds only the FM record, so the rest of the patch comes from the
                    // sound at the time of the call. A fresh copy for each file keeps one
                    // instrument's values out of the next.
                    auto converted = sound;
                    if (file.loadFileAsData (bytes) && converted.mega.fromTfi (bytes))
                    {
                        // The FM record belongs to model 2, so the patch must select that model
                        // whichever one was playing.
                        converted.model = 2;
                        copied = writePatchFile (dest, converted);
                    }
                }
                else
                    copied = file.existsAsFile() && file.copyFileTo (dest);
                if (copied)
                {
                    ++result->count;
                    result->last = dest;
                }
            }
            // Files that fail are left out of the count and don't stop the loop. The callback
            // ignores this flag, so a count of zero with an empty last file is how done learns
            // that nothing came in.
            return true;
        },
        [result, done] (bool, const juce::String&)
        {
            if (done)
                done (result->count, result->last);
        });
}

// Without a data folder this returns quietly and queues nothing.
void KeyboardSynth::writeStateFile (const juce::String& name, const juce::String& text)
{
    if (dataFolder == juce::File())
        return;
    const auto file = dataFolder.getChildFile (name);
    files.write ([file, text] (juce::String& error)
                 { return replaceFileAtomically (file, text, ownerOnlyFileMode, false, &error); });
}

namespace
{
// Model 2 remembers its own folder; all other models share the second file.
juce::String folderFileName (int model)
{
    return model == 2 ? "mega-patch-folder.txt" : "synth-patch-folder.txt";
}

// Takes both path styles on every platform. "C:" and "C:\Patches" pass, while "C:Patches" and
// "Patches" don't.
bool looksAbsolute (const juce::String& path)
{
    if (path.startsWithChar ('/') || path.startsWithChar ('\\'))
        return true;
    return path.length() >= 2 && juce::CharacterFunctions::isLetter (path[0]) && path[1] == ':' &&
           (path.length() == 2 || path[2] == '/' || path[2] == '\\');
}
} // namespace

// Reads the choice from disk at each call, so a change holds from the next call on. If the chosen
// folder is gone, the default is returned but the stored choice stays, and it counts again when
// the folder is back.
juce::File KeyboardSynth::patchFolderFor() const
{
    const auto data = getDataFolder();
    if (data == juce::File())
        return {};
    const int model = getSettings().model;
    const auto chosen = textOfFile (data.getChildFile (folderFileName (model))).trim();
    // The text is tested before a juce::File is built from it, because that class expects an
    // absolute path.
    if (chosen.isNotEmpty() && looksAbsolute (chosen) && juce::File (chosen).isDirectory())
        return juce::File (chosen);
    return data.getChildFile (model == 2 ? "Mega Patches" : "Synth Patches");
}

// Tells whether a choice is stored, not whether that folder is in use: it stays true while
// patchFolderFor falls back to the default.
bool KeyboardSynth::hasCustomPatchFolder() const
{
    const auto data = getDataFolder();
    return data != juce::File() &&
           textOfFile (data.getChildFile (folderFileName (getSettings().model))).trim().isNotEmpty();
}

// Changes the folder for the current model only. An empty path deletes the choice, which brings
// the default back.
void KeyboardSynth::setPatchFolder (const juce::String& path)
{
    const auto data = getDataFolder();
    if (data == juce::File())
        return;
    const auto file = data.getChildFile (folderFileName (getSettings().model));
    // Read back at once by the patch list, so written here: a few bytes, not flushed to the disk.
    if (path.isNotEmpty())
        replaceFileAtomically (file, path, ownerOnlyFileMode, false);
    else
        file.deleteFile();
    // Must follow the write above, since it finds its folder through patchFolderFor, which reads
    // the file just changed.
    migrateSynthPresets();
}

// Can be run again at any time: kind folders that exist are left alone, and the marker keeps the
// old presets from being copied twice.
void KeyboardSynth::migrateSynthPresets()
{
    const auto folder = patchFolderFor();
    // Made the user's alone when missing; a folder the user chose keeps its own permissions.
    if (folder == juce::File() || !(folder.isDirectory() || keepFolderPrivate (folder)))
        return;
    const int model = getSettings().model;
    for (const auto& kind : patchKindFolders (model))
        if (const auto sub = folder.getChildFile (kind); !sub.isDirectory())
            keepFolderPrivate (sub);
    if (model == 2)
        return;
    const auto data = getDataFolder();
    const auto marker = data.getChildFile ("synth-presets-moved");
    // Without this test, a patch the user deleted after the move would return on the next run.
    if (marker.existsAsFile())
        return;
    for (const auto& old : data.getChildFile ("synth-presets").findChildFiles (juce::File::findFiles, false, "*.json"))
    {
        // A patch already there under that name wins over the old preset. The presets are copied,
        // so the originals stay in their folder.
        const auto target = folder.getChildFile (old.getFileNameWithoutExtension() + ".jxpatch");
        if (!target.exists())
            old.copyFileTo (target);
    }
    // Written after the loop, so a run cut short before this point goes through the list again.
    replaceFileAtomically (marker, juce::String ("1"), 0600, false);
}
