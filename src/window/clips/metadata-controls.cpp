/*
 * Opens one clip's metadata lines in a window and, when that window goes, compares them with the
 * clip and writes back what changed. Every way of ending a window runs through
 * refreshMetadataPanel: its own close button, the opening of another window, the close step and
 * the destructor. That method reads the panel, destroys the window and only then edits the clip
 * list. The clip is looked up by id each time, since it may have been removed while the window was
 * open.
 */
#include "window/clips/metadata-controls.h"
#include "ui/focus-claim.h"
#include "ui/window-owner.h"

#include "clips/clip-metadata.h"
#include "clips/clip-snapshot.h"
#include "window/analysis/metadata-panel.h"

#include <utility>

MetadataControls::MetadataControls (ClipList& clips, SettingsAccess& settingsToUse, StatusSink& statusToUse,
                                    ModuleHost& hostToUse, LifeSteps& stepsToUse, Preview previewToUse)
    : clipList (clips), settings (settingsToUse), status (statusToUse), host (hostToUse), steps (stepsToUse),
      preview (std::move (previewToUse))
{
    steps.take (CloseStep::closeMetadataWindow, *this);
}

MetadataControls::~MetadataControls()
{
    // The self pointer is cleared before the last refresh, so a close already posted by the window
    // does nothing when it arrives. The refresh comes last because it still needs the clip list
    // and settings.
    steps.release (*this);
    *self = nullptr;
    refreshMetadataPanel (false);
}

void MetadataControls::runCloseStep (CloseStep step)
{
    if (step == CloseStep::closeMetadataWindow)
        refreshMetadataPanel (false);
}

juce::String MetadataControls::getOpenClipId() const
{
    return window != nullptr ? window->getPanel().getClipId() : juce::String();
}

bool MetadataControls::isOpenForEditing() const
{
    return window != nullptr && window->getPanel().isEditable();
}

void MetadataControls::openMetadataWindow (const juce::String& clipId, bool editable)
{
    // Checked before anything else, so an unknown id leaves an open window alone.
    if (clipList.find (clipId) == nullptr)
        return;
    if (window != nullptr && getOpenClipId() == clipId && isOpenForEditing() == editable)
    {
        window->toFront (true);
        return;
    }
    if (window != nullptr)
        refreshMetadataPanel (true);

    bool tagsChanged = false;
    FileTagList lines;
    // metadataWindowLines may alter the clip's tags while it collects the lines. The update is
    // therefore quiet, and the list is told only when tagsChanged says something was altered.
    if (!clipList.update (
            clipId, [&] (ClipRecord& clip) { lines = metadataWindowLines (clip, editable, tagsChanged); },
            ClipList::Change::quiet))
        return;
    if (tagsChanged)
        clipList.changed (true);
    const auto* clip = std::as_const (clipList).find (clipId);

    auto panel = std::make_unique<MetadataPanel> (clip->id, clip->name, lines, editable);
    const int width = settings.getIntInRange ("metadataWidth", 0, 0, 100000);
    const int height = settings.getIntInRange ("metadataHeight", 0, 0, 100000);
    auto& parent = host.getWindowComponent();
    window = std::make_unique<MetadataWindow> (&parent, std::move (panel), &parent.getLookAndFeel(), width, height);
    window->onClose = [weak = std::weak_ptr<MetadataControls*> (self)]
    {
        // Closing destroys the window, which must not happen inside the window's own callback, so
        // the work is posted. The weak pointer covers controls that are gone by then.
        juce::MessageManager::callAsync (
            [weak]
            {
                if (auto controls = weak.lock(); controls != nullptr && *controls != nullptr)
                    (*controls)->refreshMetadataPanel (true);
            });
    };
    window->setVisible (true);
    keepInFrontOfOwner (*window, parent);
    window->toFront (true);
    if (editable && window->getPanel().getNumRows() > 0)
        claimKeyboardFocus (window->getPanel().getRow (0).getNameBox());
}

void MetadataControls::refreshMetadataPanel (bool closing)
{
    if (window == nullptr)
        return;
    settings.setInt ("metadataWidth", window->getWidth());
    settings.setInt ("metadataHeight", window->getHeight());
    if (!window->getPanel().isEditable())
    {
        window.reset();
        return;
    }
    // The panel belongs to the window, so its contents are read before the reset.
    const auto id = window->getPanel().getClipId();
    const auto lines = window->getPanel().getTags();
    const bool incomplete = window->getPanel().hasIncompleteRow();
    window.reset();

    const auto* clip = std::as_const (clipList).find (id);
    if (clip == nullptr)
        return;
    // Unchanged lines end here, so closing without an edit adds no undo step.
    if (sameMetadataLines (lines, clip->fileTags))
    {
        if (closing && incomplete)
            status.setStatus ("A metadata line needs both a name and a value.", StatusKind::failure);
        return;
    }

    // One undoable edit; a rate change rebuilds the sound, so a playing preview stops first.
    const bool playsThis = preview.isPlaying && preview.isPlaying() && clipList.getCurrentId() == id;
    const auto before = makeClipSnapshot (*clip);
    bool audioChanged = false;
    // The edit is made on a copy, so the old and new sample rates can be compared and the preview
    // stopped before the clip in the list changes.
    auto edited = *clip;
    applyMetadataLines (edited, lines, audioChanged);
    if (audioChanged && playsThis && edited.sampleRate != clip->sampleRate && preview.stop)
        preview.stop();
    if (!clipList.update (
            id, [&edited] (ClipRecord& c) { c = std::move (edited); }, ClipList::Change::quiet))
        return;
    // While an undo is being applied, recording this edit would add a new step in the middle of
    // it.
    if (!clipList.getCommands().applyingUndo)
        clipList.recordEdit (before);
    // The pointer from before the update is not relied on; the status text is made from the clip
    // as it now stands.
    clip = std::as_const (clipList).find (id);
    const auto text = metadataClosingStatus (*clip);
    clipList.changed (true);
    if (closing)
        status.setStatus (text);
}
