#pragma once

#include "app/settings-access.h"
#include "clips/clip-list.h"
#include "devices/tool-target.h"

#include <functional>

// Which clip or live bus each device panel edits, over the clip list and the settings: the six
// targets and their stored keys, the clip a target resolves to and whether it may be edited,
// the undoable edit of that clip, and which panels reload when the selection changes. The
// panels' owner hears through the links (empty = nobody). Message thread.
class DeviceTargets : private ToolTargets::Host
{
public:
    struct Links
    {
        // The clip table selects the row and scrolls to it.
        std::function<void (int row)> showRow;
        std::function<void (ChainDevice panel)> reloadPanel;
        // The panels' chips show their targets again.
        std::function<void()> refreshChips;
    };

    DeviceTargets (ClipList& clips, SettingsAccess& settings, Links links);

    ToolTargets& getTargets() noexcept { return targets; }

    // The clip a target resolves to, to read within the call; null for a bus, no selection or a
    // pinned clip that went.
    const ClipRecord* targetClip (ChainDevice device);
    // The same when it may be edited: it has its audio and is not being captured.
    const ClipRecord* editableClip (ChainDevice device);

    // Opens the undoable edit of the target clip (an open edit of another is recorded first);
    // nothing while the history applies, while the panel loads, or for a bus target.
    void beginEdit (ChainDevice device, bool panelLoading);
    // A step of the open edit on the target clip, told to nobody; false (nothing run) when the
    // target is no clip or one being captured.
    bool storeEdit (ChainDevice device, const std::function<void (ClipRecord&)>& change);
    // Records the edit of the target clip and saves the list; for a target that is no clip any
    // more, only closes the open edit (false then).
    bool finishEdit (ChainDevice device);

    // Selects the clip in the list (and its row in the table); nothing when it is gone.
    void selectClip (const juce::String& id) { selectClipById (id); }
    // Takes the selection as shown and reloads the panels that follow it.
    void reloadFollowing();

    // After the clip list changed: a new selection (or its clip's state, or an undo or redo
    // step) reloads the following panels; otherwise pinned clips that went are dropped and the
    // chips refreshed.
    void clipListChanged();

private:
    int selectedClipRow() override;
    int clipCount() override;
    int findClipRow (const juce::String& id) override;
    juce::String clipIdAt (int row) override;
    void selectClipById (const juce::String& id) override;
    juce::String readSetting (const juce::String& key) override;
    void writeSetting (const juce::String& key, const juce::String& value) override;
    void reloadToolPanel (ChainDevice panel) override;
    void refreshDeviceTargets() override;

    ClipList& clipList;
    SettingsAccess& settings;
    Links links;
    ToolTargets targets{*this};
    juce::String shownClipKey;

    JUCE_DECLARE_NON_COPYABLE (DeviceTargets)
};
