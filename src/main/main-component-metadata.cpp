/*
 * Runs a single metadata window and writes its edited lines back into the clip when it goes.
 * Opening looks the clip up by id, fills a panel with its lines and shows it. Closing reads the
 * panel, destroys the window, then applies the lines to a copy that replaces the clip. Between
 * these steps the clip is carried by id and looked up again, because a pointer into the list may
 * not outlast other work on it.
 */
#include "main/main-component-metadata.h"
#include "main/main-component-clips.h"
#include "main/main-component-preview.h"

#include "analysis/panels/metadata-panel.h"
#include "clips/clip-metadata.h"
#include "clips/clip-snapshot.h"

MainComponent::MetadataControls::MetadataControls (MainComponent& o) : owner (o)
{
    // A hook that is already set is kept. This one closes without a status line.
    if (!owner.seams.closeMetadataWindow)
        owner.seams.closeMetadataWindow = [this] { refreshMetadataPanel (false); };
}

MainComponent::MetadataControls::~MetadataControls()
{
    refreshMetadataPanel (false);
}

juce::String MainComponent::MetadataControls::getOpenClipId() const
{
    return window != nullptr ? window->getPanel().getClipId() : juce::String();
}

bool MainComponent::MetadataControls::isOpenForEditing() const
{
    return window != nullptr && window->getPanel().isEditable();
}

void MainComponent::MetadataControls::openMetadataWindow (const juce::String& clipId, bool editable)
{
    if (owner.clipList.find (clipId) == nullptr)
        return;
    if (window != nullptr && getOpenClipId() == clipId && isOpenForEditing() == editable)
    {
        window->toFront (true);
        return;
    }
    // Also reached for the same clip in the other mode. Its edits are written first, so the new
    // panel starts from the updated clip.
    if (window != nullptr)
        refreshMetadataPanel (true);

    auto* clip = owner.clipList.find (clipId);
    if (clip == nullptr)
        return;
    // Building the lines can itself alter the clip's tags; the list is then told before the window
    // appears.
    bool tagsChanged = false;
    const auto lines = metadataWindowLines (*clip, editable, tagsChanged);
    if (tagsChanged)
        owner.clipList.changed (true);

    auto panel = std::make_unique<MetadataPanel> (clip->id, clip->name, lines, editable);
    const int width = owner.settings.getIntInRange ("metadataWidth", 0, 0, 100000);
    const int height = owner.settings.getIntInRange ("metadataHeight", 0, 0, 100000);
    window = std::make_unique<MetadataWindow> (&owner, std::move (panel), &owner.getLookAndFeel(), width, height);
    juce::Component::SafePointer<MainComponent> safe (&owner);
    window->onClose = [safe]
    {
        // Closing destroys the window, so it is put off until the window's own callback has
        // returned. By then the main component or these controls may be gone, hence both checks.
        juce::MessageManager::callAsync (
            [safe]
            {
                if (safe != nullptr && safe->metadataControls != nullptr)
                    safe->metadataControls->refreshMetadataPanel (true);
            });
    };
    window->setVisible (true);
    window->toFront (true);
    if (editable && window->getPanel().getNumRows() > 0)
        window->getPanel().getRow (0).getNameBox().grabKeyboardFocus();
}

void MainComponent::MetadataControls::refreshMetadataPanel (bool closing)
{
    if (window == nullptr)
        return;
    owner.settings.setInt ("metadataWidth", window->getWidth());
    owner.settings.setInt ("metadataHeight", window->getHeight());
    if (!window->getPanel().isEditable())
    {
        window.reset();
        return;
    }
    // The panel goes with its window, so everything needed from it is read before the reset.
    const auto id = window->getPanel().getClipId();
    const auto lines = window->getPanel().getTags();
    const bool incomplete = window->getPanel().hasIncompleteRow();
    window.reset();

    auto* clip = owner.clipList.find (id);
    if (clip == nullptr)
        return;
    // Unchanged lines leave no undo step. A half-filled row is reported here, and just on a real
    // close.
    if (sameMetadataLines (lines, clip->fileTags))
    {
        if (closing && incomplete)
            owner.setStatus ("A metadata line needs both a name and a value.");
        return;
    }

    // One undoable edit; a rate change rebuilds the sound, so a playing preview stops first.
    const bool playsThis = owner.previewControls != nullptr && owner.getPreviewControls().isPreviewPlaying() &&
                           owner.clipList.getCurrentId() == id;
    const auto before = makeClipSnapshot (*clip);
    bool audioChanged = false;
    // Working on a copy lets the old and new sample rates be compared, and the preview stopped,
    // while the clip in the list is still untouched.
    auto edited = *clip;
    applyMetadataLines (edited, lines, audioChanged);
    if (audioChanged && playsThis && edited.sampleRate != clip->sampleRate)
        owner.getPreviewControls().stopPreview();
    clip = owner.clipList.find (id);
    if (clip == nullptr)
        return;
    *clip = std::move (edited);
    // An undo in progress must not push a record of its own, nor does an edit that left the clip
    // equal to its snapshot.
    if (!owner.clipList.getCommands().applyingUndo && !clipMatchesSnapshot (before, *clip))
        owner.clipList.getHistory().push (UndoRecord{UndoRecord::clipEdit, before, {}});
    const auto status = metadataClosingStatus (*clip);
    owner.clipList.changed (true);
    if (closing)
        owner.setStatus (status);
}
