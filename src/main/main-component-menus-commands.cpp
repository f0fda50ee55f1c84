/*
 * Carries out the menu commands that produce something: MIDI and audio exports of the piano roll,
 * the sequence and the drum rack, a bounced copy of a clip, and screenshots. The instrument
 * exports share one path: refuse while another file command or folder chooser is busy, check that
 * there is something to write, ask for a folder, then export when the answer arrives. Screenshots
 * move between the message thread and the disk pool, because reading pixels and encoding are slow
 * while components may be touched on the message thread alone. Callbacks that can arrive late hold
 * a weak token and check it before using these controls.
 */
#include "main/main-component-menus.h"

#include "app/folders.h"
#include "engine/instrument-exports.h"
#include "platform/x11-window-image.h"
#include "ui/screenshot-file.h"
#include "window/app/main-helpers.h"
#include "window/clips/clip-table-controls.h"
#include "window/drums/drum-controls.h"
#include "window/keys/keys-controls.h"

void MainComponent::MenuControls::startInstrumentExport (const juce::String& title,
                                                         std::function<void (const juce::File&)> run)
{
    // Set before the chooser opens and cleared when it answers, so a second export asked for in
    // between is turned away by the callers' checks.
    exportChooserOpen = true;
    chooseExportFolder (title, owner.saveFolder,
                        [this, token = std::weak_ptr<bool> (alive), run = std::move (run)] (juce::File folder)
                        {
                            // The answer can come after these controls are gone. Both tests are
                            // needed: the token expires when its last owner goes, and the
                            // destructor also sets the value to false in case something else still
                            // holds it.
                            auto life = token.lock();
                            if (life == nullptr || !*life)
                                return;
                            // Cleared before run, and on a cancelled dialog too, or later exports
                            // would stay refused. A cancelled dialog gives an empty File, so
                            // nothing is exported.
                            exportChooserOpen = false;
                            if (folder != juce::File())
                                run (folder);
                        });
}

void MainComponent::MenuControls::exportPianoRollMidi()
{
    // Returns without a message: either this export's chooser is already open or another file
    // command is holding things up.
    if (exportChooserOpen || !choosersIdle())
        return;
    auto& synth = owner.getKeysControls().getSynth();
    if (!synth.hasRollNotes())
        return owner.setStatus ("The piano roll is empty.", StatusKind::failure);
    startInstrumentExport ("Export piano roll MIDI",
                           [this, &synth] (const juce::File& folder)
                           {
                               const auto file = folder.getChildFile ("Piano Roll.mid");
                               juce::String error;
                               // The tempo is read once the folder is chosen, so a change made
                               // while the dialog was open counts. An export that fails without
                               // giving a reason gets the general sentence.
                               if (synth.exportRollMidi (file, owner.getTempoModel().getTempo(), error))
                                   owner.setStatus ("Exported the piano roll to " + file.getFullPathName() + ".");
                               else
                                   owner.setStatus (
                                       error.isNotEmpty() ? error : juce::String ("Could not write the piano roll."),
                                       StatusKind::failure);
                           });
}

void MainComponent::MenuControls::exportSequenceMidi()
{
    if (exportChooserOpen || !choosersIdle())
        return;
    auto& rack = owner.getDrumControls().getRack();
    // Tested before the folder is asked for, so the user does not pick a folder for nothing.
    if (!rack.hasAnySteps())
        return owner.setStatus ("The sequence is empty.", StatusKind::failure);
    startInstrumentExport ("Export sequence MIDI",
                           [this, &rack] (const juce::File& folder)
                           {
                               const auto file = folder.getChildFile ("Sequence.mid");
                               juce::String error;
                               // Tempo and drum base note are both read at the moment of writing.
                               // The note is an atomic, hence the load.
                               if (rack.exportSequenceMidi (file, owner.getTempoModel().getTempo(),
                                                            owner.getMidiRouting().drumBaseNote.load(), error))
                                   owner.setStatus ("Exported the sequence to " + file.getFullPathName() + ".");
                               else
                                   owner.setStatus (error.isNotEmpty() ? error
                                                                       : juce::String ("Could not write the sequence."),
                                                    StatusKind::failure);
                           });
}

void MainComponent::MenuControls::exportPianoRollWav()
{
    if (exportChooserOpen || !choosersIdle())
        return;
    auto& synth = owner.getKeysControls().getSynth();
    if (!synth.hasRollNotes())
        return owner.setStatus ("The piano roll is empty.", StatusKind::failure);
    startInstrumentExport (
        "Export piano roll",
        [this, &synth] (const juce::File& folder)
        {
            // A typed folder may not exist yet. An existing one skips the creation, and a failed
            // creation ends the export with a message.
            if (!folder.isDirectory() && !folder.createDirectory())
                return owner.setStatus ("Could not create " + folder.getFullPathName(), StatusKind::failure);
            // Handed to the export so it can report through the status line; the alive token goes
            // along with it because the work uses the analysis and disk pools.
            const auto status = [this] (const juce::String& text, StatusKind kind) { owner.setStatus (text, kind); };
            // A roll that plays the Sampler says why it cannot be rendered itself.
            if (!instrument_exports::exportRoll (owner.analysisPool, owner.diskPool, synth, folder,
                                                 owner.getTempoModel().getTempo(), alive, status) &&
                !synth.hasRollNotes())
                owner.setStatus ("The piano roll is empty.", StatusKind::failure);
        });
}

void MainComponent::MenuControls::exportRackAudio (bool sequence)
{
    if (exportChooserOpen || !choosersIdle())
        return;
    auto& rack = owner.getDrumControls().getRack();
    // Each variant needs different content: the sequence needs at least one step, the drums at
    // least one loaded sample. With sequence true, a rack that has samples but no steps is
    // refused.
    if (sequence ? !rack.hasAnySteps() : !rack.hasAnySample())
        return owner.setStatus (sequence ? "The sequence is empty." : "The drum rack is empty.", StatusKind::failure);
    startInstrumentExport (sequence ? "Export sequence" : "Export drums",
                           [this, &rack, sequence] (const juce::File& folder)
                           {
                               // The flag captured when the command was given is passed on, so one
                               // call serves both the drums and the sequence.
                               instrument_exports::exportRack (owner.diskPool, rack, folder,
                                                               owner.getTempoModel().getTempo(), sequence, alive,
                                                               [this] (const juce::String& text, StatusKind kind)
                                                               { owner.setStatus (text, kind); });
                           });
}

// Duplicates the clip and then crops the duplicate, which puts its edits and devices into the
// sound. The original is not passed to the crop and keeps its own.
void MainComponent::MenuControls::bounceClipToNewClip (const juce::String& clipId)
{
    const auto* clip = owner.clipList.find (clipId);
    if (clip == nullptr)
        return;
    // Copied before the duplication, since adding a clip to the list may leave the clip pointer
    // invalid.
    const auto name = clip->name;
    auto& clips = owner.getClipControls();
    const auto copies = clips.duplicateClips (juce::StringArray (clipId));
    // Goes on only if exactly one copy was made and it is really in the list; otherwise there is
    // nothing to crop.
    if (copies.size() != 1 || owner.clipList.find (copies[0]) == nullptr)
        return;
    clips.cropClips (copies, "Bounced " + name + " to a new clip with its edits and devices in the sound.");
}

juce::File MainComponent::MenuControls::getScreenshotFolder() const
{
    return getPicturesFolder().getChildFile ("Tundrel");
}

void MainComponent::MenuControls::takeScreenshot()
{
    // The window is read on the disk pool over a display connection of its own: a read of the
    // whole window waits on the X server, which may be busy drawing the page.
    auto* peer = owner.getTopLevelComponent()->getPeer();
    // A component without a peer gives 0, which skips the read below and leads to the drawn
    // screenshot instead.
    const auto window = peer != nullptr ? (unsigned long)(juce::pointer_sized_uint)peer->getNativeHandle() : 0ul;
    const auto folder = getScreenshotFolder();
    folder.createDirectory();
    // The file is not on disk until the pool has written it, so names still in progress are passed
    // in as well. Without them, two quick screenshots could be given the same name.
    const auto file = screenshot::freeFile (folder, juce::Time::getCurrentTime(), screenshotsBeingWritten);
    // From here on the name is reserved. finishScreenshot frees it, and so does drawScreenshot
    // when it gives up.
    screenshotsBeingWritten.add (file.getFullPathName());
    owner.diskPool.addJob (new MainHelpers::FnJob (
                               [this, window, file, token = std::weak_ptr<bool> (alive)]
                               {
                                   const auto pixels =
                                       window != 0 ? platform::readWindowPixels (window) : platform::WindowPixels{};
                                   // Pixels that were read are encoded right here on the pool. A
                                   // failed read has zero width or height and goes back to the
                                   // message thread, because drawing components is not allowed on
                                   // this one.
                                   if (pixels.width > 0 && pixels.height > 0)
                                       return writeScreenshot (this, screenshot::imageFromPixels (pixels), file, token);
                                   juce::MessageManager::callAsync (
                                       [this, token, file]
                                       {
                                           if (auto life = token.lock(); life != nullptr && *life)
                                               drawScreenshot (file);
                                       });
                               }),
                           true);
}

// The window could not be read (not mapped, or no window of its own): it is drawn instead.
void MainComponent::MenuControls::drawScreenshot (const juce::File& file)
{
    auto* top = owner.getTopLevelComponent();
    if (top->getWidth() <= 0 || top->getHeight() <= 0)
    {
        // This path never reaches finishScreenshot, so the reserved name must be freed here.
        screenshotsBeingWritten.removeString (file.getFullPathName());
        return owner.setStatus ("Could not take a screenshot.", StatusKind::failure);
    }
    // The snapshot is scaled to the display the window is on, so it keeps the screen's sharpness:
    // an 800 by 600 window at scale 2 gives a 1600 by 1200 image. With no display found, the scale
    // is 1.
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (top->getScreenBounds());
    const float scale = display != nullptr ? (float)display->scale : 1.0f;
    const auto image =
        top->createComponentSnapshot (top->getLocalBounds(), true, scale).convertedToFormat (juce::Image::RGB);
    // Drawing is done, so the slow encoding and writing go back to the pool. The image is captured
    // by value.
    owner.diskPool.addJob (new MainHelpers::FnJob ([this, image, file, token = std::weak_ptr<bool> (alive)]
                                                   { writeScreenshot (this, image, file, token); }),
                           true);
}

// Disk pool: one encoding for the file and the clipboard, so both hold the same bytes; the
// answer goes back to the message thread while the controls live.
void MainComponent::MenuControls::writeScreenshot (MenuControls* self, const juce::Image& image, const juce::File& file,
                                                   const std::weak_ptr<bool>& token)
{
    const auto png = screenshot::encodePng (image);
    const bool saved = screenshot::writePngFile (png, file);
    juce::MessageManager::callAsync (
        [self, token, file, png, saved]
        {
            // self is a plain pointer, so the token must be checked before it is used; if the
            // controls are gone the result is dropped, though the file may already be written.
            if (auto life = token.lock(); life != nullptr && *life)
                self->finishScreenshot (file, png, saved);
        });
}

void MainComponent::MenuControls::finishScreenshot (const juce::File& file, const juce::MemoryBlock& png, bool saved)
{
    // Freed whether or not the file was saved, so the name does not stay reserved after a failure.
    screenshotsBeingWritten.removeString (file.getFullPathName());
    const bool copied = screenshot::copyPngToClipboard (png);
    // Saving decides the kind of message. A saved file is good news even if the copy failed, while
    // a copy without a file is still reported as a failure, with a text saying that it can be
    // pasted.
    if (saved)
        owner.setStatus ("Screenshot saved in " + file.getParentDirectory().getFullPathName() + ": " +
                         file.getFileName() + (copied ? ". It is copied too, to paste." : "."));
    else
        owner.setStatus (copied ? "Screenshot copied to paste; it could not be saved in Pictures."
                                : "Could not save the screenshot.",
                         StatusKind::failure);
}
