/*
 * Builds the controls that decide how a sound is taken, where clips are saved and in what format,
 * and keeps the choices in the settings. The constructor restores the boxes first and attaches
 * their change handlers afterwards; from then on a handler stores the new choice and, where there
 * is something to tell, puts a line in the status. Take mode and kind also decide which controls
 * show, so their handlers run the layout again. A typed folder and a chosen one both end in
 * useSaveFolder, which checks and makes the folder before the window's link hears of it; a refusal
 * puts the current folder back in the field.
 */
#include "window/clips/export-row.h"

#include "app/make-folder.h"
#include "app/settings-store.h"
#include "app/start-folders.h"
#include "window/clips/clip-columns.h"

#include <cmath>
#include <utility>

namespace
{
const juce::Colour iconGrey (0xff9197a1);

// The widest item text of a combo box in its font, up to a whole pixel.
int widestItemText (juce::ComboBox& box)
{
    // A box without items measures 0, and the minimum widths in layoutExportRow then decide.
    const juce::Font font (15.0f);
    float widest = 0.0f;
    for (int i = 0; i < box.getNumItems(); ++i)
        widest = std::max (widest, font.getStringWidthFloat (box.getItemText (i)));
    return (int)std::ceil (widest);
}

// Ids must not be 0, because a juce::ComboBox uses 0 for "nothing selected".
void addItems (juce::ComboBox& box, std::initializer_list<std::pair<const char*, int>> items)
{
    for (const auto& [text, id] : items)
        box.addItem (text, id);
}
} // namespace

ExportRow::ExportRow (SettingsAccess& settingsToUse, StatusSink& statusToUse, ModuleHost& host, Links linksToUse)
    : settings (settingsToUse), status (statusToUse), links (std::move (linksToUse))
{
    // True until the constructor returns, then false again. The format, mode and kind handlers
    // return at once while it is set, so filling the boxes can neither write settings nor change
    // the status.
    const juce::ScopedValueSetter<bool> fill (filling, true);
    setName ("Export row");

    addItems (takeMode, {{"Web", 1}, {"Direct", 2}});
    addItems (takeKind, {{"Audio", 1}, {"Video", 2}});
    addItems (videoFormat, {{"Original", 1}, {"MP4", 2}, {"WebM", 3}, {"MKV", 4}, {"MOV", 5}});
    addItems (saveFormat, {{"WAV", 1}, {"AIFF", 2}, {"FLAC", 3}, {"Ogg", 4}, {"MP3", 5}, {"Opus", 6}});
    // The ids are the depths themselves, so the selected id goes into the settings as it is and
    // comes back without a lookup.
    addItems (bitDepth, {{"16-bit", 16}, {"24-bit", 24}, {"32-bit float", 32}});
    addItems (sampleRate, {{"Original", 1}, {"44100 Hz", 44100}, {"48000 Hz", 48000}, {"96000 Hz", 96000}});

    // Only "direct" selects Direct; a missing or unknown value falls back to Web. The kind below
    // falls back to Audio in the same way.
    takeMode.setSelectedId (settings.getString ("takeMode") == "direct" ? 2 : 1, juce::dontSendNotification);
    takeKind.setSelectedId (settings.getString ("takeKind") == "video" ? 2 : 1, juce::dontSendNotification);
    const auto storedVideo = settings.getString ("videoFormat");
    // Original is the fallback and is stored as an empty string, so the search starts at index 1.
    // A stored "webm" matches "WebM" at index 2, which is id 3; text that matches no item leaves
    // Original selected.
    videoFormat.setSelectedId (1, juce::dontSendNotification);
    for (int i = 1; i < videoFormat.getNumItems(); ++i)
        if (storedVideo.isNotEmpty() && videoFormat.getItemText (i).equalsIgnoreCase (storedVideo))
            videoFormat.setSelectedItemIndex (i, juce::dontSendNotification);
    // The export format and depth chosen last time; WAV and 24-bit at first.
    const auto storedFormat = settings.getString ("exportFormat");
    // Works like the video format: the stored text is lower case, hence the comparison without
    // case. "flac" finds index 2, and an unknown format stays WAV.
    saveFormat.setSelectedId (1, juce::dontSendNotification);
    for (int i = 1; i < saveFormat.getNumItems(); ++i)
        if (storedFormat.isNotEmpty() && saveFormat.getItemText (i).equalsIgnoreCase (storedFormat))
            saveFormat.setSelectedItemIndex (i, juce::dontSendNotification);
    // The range 16 to 32 also admits depths the box has no item for, so the next line maps those
    // to 24: a stored 20 selects 24-bit.
    const int storedDepth = settings.getIntInRange ("exportBitDepth", 24, 16, 32);
    bitDepth.setSelectedId (storedDepth == 16 || storedDepth == 32 ? storedDepth : 24, juce::dontSendNotification);
    // Restoring sends no notification, so the box has to be enabled or disabled here as well as in
    // saveFormat's handler.
    bitDepth.setEnabled (formatHasBitDepth (exportFormatIndexForId (saveFormat.getSelectedId())));
    // The rate is not read from the settings; a new row starts at Original.
    sampleRate.setSelectedId (1, juce::dontSendNotification);

    for (auto* box : {&takeMode, &takeKind, &saveFormat, &bitDepth, &sampleRate})
        addAndMakeVisible (*box);
    // Added hidden; layoutExportRow shows it in Video mode.
    addChildComponent (videoFormat);
    host.hintOnHover (takeMode, "Web samples a sound while it plays. Direct downloads the address instead.");
    host.hintOnHover (takeKind,
                      "Audio puts the whole sound in the list, and the save format under it is the sound's. "
                      "Video saves the video file in the format chosen next to it, and its sound goes into the list.");
    host.hintOnHover (videoFormat, "Original keeps the format the link uses. MP4 and MOV play almost anywhere. "
                                   "A link in another format is converted.");

    takeMode.onChange = [this]
    {
        if (filling)
            return;
        storeTakeSettings();
        status.setStatus (takeMode.getSelectedId() == 2 ? "Direct downloads the address instead of sampling it."
                                                        : "Web samples a sound while it plays.");
        // The size is unchanged, but Direct adds the download button to the first line and the
        // folder field must give up the room.
        resized();
    };
    takeKind.onChange = [this]
    {
        if (filling)
            return;
        storeTakeSettings();
        status.setStatus (
            takeKind.getSelectedId() == 2
                ? "Video saves the video file in the format chosen next to it, and its sound goes into the list."
                : "Audio puts the whole sound in the list. The save format shows under it.");
        // Audio and Video put different boxes on the second line, so the layout has to run again.
        resized();
    };
    videoFormat.onChange = [this]
    {
        if (filling)
            return;
        // Original becomes an empty string and the others their lower-case text, so id 3 stores
        // "webm". The constructor reads it back in the same form.
        const auto chosen = videoFormat.getSelectedId() > 1 ? videoFormat.getText().toLowerCase() : juce::String();
        if (settings.getString ("videoFormat") != chosen)
            settings.setString ("videoFormat", chosen);
        status.setStatus (chosen.isNotEmpty() ? "Video saves " + videoFormat.getText() + " files."
                                              : juce::String ("Video saves the file in the format it already uses."));
    };
    saveFormat.onChange = [this]
    {
        if (filling)
            return;
        if (const auto chosen = saveFormat.getText().toLowerCase(); settings.getString ("exportFormat") != chosen)
            settings.setString ("exportFormat", chosen);
        const int format = exportFormatIndexForId (saveFormat.getSelectedId());
        // Only the enabled state changes. The chosen depth stays selected, so it is still there
        // when a format with a bit depth is picked again.
        bitDepth.setEnabled (formatHasBitDepth (format));
        const auto note = bitDepthNote (format);
        // A format without a note leaves the last status standing.
        if (note.isNotEmpty())
            status.setStatus (note);
    };

    bitDepth.onChange = [this]
    {
        if (!filling && settings.getIntInRange ("exportBitDepth", 24, 16, 32) != bitDepth.getSelectedId())
            settings.setInt ("exportBitDepth", bitDepth.getSelectedId());
    };

    downloadButton = std::make_unique<BoxedIconButton> ("Download");
    downloadButton->setIcon ("arrow-down-to-line.svg", false, iconGrey);
    host.hintOnHover (*downloadButton, "Download this page. Audio goes into the list. Video is saved in the chosen "
                                       "format, and its sound goes into the list.");
    downloadButton->onClick = [this]
    {
        // The owner sets onDownload after construction, and calling an empty std::function would
        // throw.
        if (onDownload)
            onDownload();
    };
    addChildComponent (*downloadButton);

    setFolderButton = std::make_unique<BoxedIconButton> ("Set save folder");
    setFolderButton->setIcon ("plus.svg", false, iconGrey);
    host.hintOnHover (*setFolderButton, "Choose the folder clips are saved to.");
    setFolderButton->onClick = [this] { chooseSaveFolder(); };
    addAndMakeVisible (*setFolderButton);

    openFolderButton = std::make_unique<BoxedIconButton> ("Open folder");
    openFolderButton->setIcon ("folder-open.svg", true, iconGrey);
    host.hintOnHover (*openFolderButton, "Open the save folder.");
    openFolderButton->onClick = [this]
    {
        if (links.openSaveFolder)
            links.openSaveFolder();
    };
    addAndMakeVisible (*openFolderButton);

    saveFolderField.setText (currentFolder().getFullPathName(), juce::dontSendNotification);
    saveFolderField.setFont (juce::Font (14.5f));
    saveFolderField.setJustification (juce::Justification::centredLeft);
    saveFolderField.setIndents (8, 0);
    saveFolderField.setScrollbarsShown (false);
    saveFolderField.onReturnKey = [this] { applyTypedSaveFolder(); };
    saveFolderField.onFocusLost = [this]
    {
        // A folder waiting for its second Return is not made by leaving the box.
        if (askedToMake != juce::File())
        {
            // Forgetting the pending folder here means that a later Return does not count as the
            // confirmation of a question the user has left.
            askedToMake = juce::File();
            saveFolderField.setText (currentFolder().getFullPathName(), juce::dontSendNotification);
            return;
        }
        applyTypedSaveFolder();
    };
    addAndMakeVisible (saveFolderField);
    // The save folder is read by the start-up sequence, after the concerns are built.
    juce::Component::SafePointer<ExportRow> safe (this);
    // Runs from the message loop, when the row may already be gone, hence the SafePointer. A field
    // with the keyboard focus is left alone so that typing is not overwritten.
    juce::MessageManager::callAsync (
        [safe]
        {
            if (safe != nullptr && !safe->saveFolderField.hasKeyboardFocus (true))
                safe->saveFolderField.setText (safe->currentFolder().getFullPathName(), juce::dontSendNotification);
        });

    hiddenLabel.setColour (juce::Label::textColourId, juce::Colour (0xffe7e9ea));
    hiddenLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    hiddenLabel.setFont (juce::Font (13.5f));
    hiddenLabel.setJustificationType (juce::Justification::centred);
    hiddenLabel.setBorderSize ({});
    hiddenLabel.setInterceptsMouseClicks (false, false);
    addChildComponent (hiddenLabel);
}

ExportRow::~ExportRow() = default;

// Without a link this is an empty File, whose path is empty, so the field then shows nothing.
juce::File ExportRow::currentFolder() const
{
    return links.saveFolder ? links.saveFolder() : juce::File();
}

// Writes both keys whichever box changed. The words must match those the constructor compares
// with.
void ExportRow::storeTakeSettings()
{
    settings.setString ("takeMode", takeMode.getSelectedId() == 2 ? "direct" : "web");
    settings.setString ("takeKind", takeKind.getSelectedId() == 2 ? "video" : "audio");
}

bool ExportRow::useSaveFolder (const juce::File& folder)
{
    // A folder that reaches everything (the root, the home folder) or leads elsewhere is refused
    // before anything is made.
    juce::String reason = saveFolderRefusal (folder);
    // makeFolder runs only when there is no refusal, so the order of the two tests matters. If no
    // reason is given for a failure, the status ends without the colon.
    if (reason.isNotEmpty() || !makeFolder (folder, reason))
    {
        // The old folder stays, and the next export goes there.
        saveFolderField.setText (currentFolder().getFullPathName(), juce::dontSendNotification);
        status.setStatus ("Could not use that folder" + (reason.isNotEmpty() ? ": " + reason : juce::String()),
                          StatusKind::failure);
        return false;
    }
    if (links.setSaveFolder)
        links.setSaveFolder (folder);
    // Shows the File's own path instead of the typed text. The focus loss that follows a Return
    // then finds the current folder in the field and does nothing more.
    saveFolderField.setText (folder.getFullPathName(), juce::dontSendNotification);
    setSaveFolder (folder.getFullPathName());
    status.setStatus ("Exporting clips to " + folder.getFullPathName());
    return true;
}

void ExportRow::applyTypedSaveFolder()
{
    if (folderChooser != nullptr)
        return; // the chooser's answer sets the folder
    // Trimmed outside the quotes and again inside them: "/data/Clips" in quotes becomes
    // /data/Clips. A lone quote mark is too short to be unwrapped and fails the full path test
    // below.
    auto typed = saveFolderField.getText().trim();
    // A path copied with its quotes, as a file manager's "copy path" gives it.
    if (typed.length() >= 2 && typed.startsWithChar ('"') && typed.endsWithChar ('"'))
        typed = typed.substring (1, typed.length() - 1).trim();
    if (typed.isEmpty() || typed == currentFolder().getFullPathName())
    {
        saveFolderField.setText (currentFolder().getFullPathName(), juce::dontSendNotification);
        return;
    }
    // Only a full path names a folder; anything else would land beside the program.
    if (!juce::File::isAbsolutePath (typed))
    {
        saveFolderField.setText (currentFolder().getFullPathName(), juce::dontSendNotification);
        status.setStatus ("Type the full path of a folder.", StatusKind::failure);
        return;
    }
    // Built only after the full path test, since juce::File expects an absolute path and asserts
    // on others in debug builds.
    const juce::File folder (typed);
    // A non-empty answer is the question to show. The typed path stays in the field, so a second
    // Return can confirm it.
    if (const auto ask = askBeforeMakingFolder (folder, askedToMake); ask.isNotEmpty())
    {
        status.setStatus (ask, StatusKind::failure);
        return;
    }
    useSaveFolder (folder);
}

void ExportRow::chooseSaveFolder()
{
    // A non-null folderChooser means one is open. applyTypedSaveFolder and isFolderChooserOpen
    // rely on the same pointer, so it must be reset once the answer is in.
    if (folderChooser != nullptr)
        return;
    folderChooser = std::make_unique<FolderChooser> ("Choose a folder for clips", currentFolder());
    // The answer comes once the chooser's window is gone, while this row lives.
    folderChooser->launchAsync (this,
                                [this] (const juce::File& folder)
                                {
                                    folderChooser.reset();
                                    // An empty answer leaves the save folder as it was.
                                    if (folder != juce::File())
                                        useSaveFolder (folder);
                                });
}

void ExportRow::resized()
{
    layoutExportRow (getLocalBounds());
}

// Visibility is settled first, and an empty area hides the controls and ends there. On the first
// line the fixed parts are cut from both ends and the folder field gets the rest. With 600 pixels,
// Direct, and widest texts of 40 in both boxes, the left takes 92 + 6 + 92 + 6 + 32 + 6 = 234 and
// the right 32 + 4 + 32 + 6 = 74, leaving the field 292; in Web mode it gets 330.
void ExportRow::layoutExportRow (juce::Rectangle<int> area)
{
    const bool direct = takeMode.getSelectedId() == 2;
    const bool video = takeKind.getSelectedId() == 2;
    downloadButton->setVisible (direct && !area.isEmpty());
    videoFormat.setVisible (video && !area.isEmpty());
    for (auto* box : {&saveFormat, &bitDepth, &sampleRate})
        box->setVisible (!video && !area.isEmpty());
    for (juce::Component* c :
         {(juce::Component*)&takeMode, (juce::Component*)&takeKind, (juce::Component*)&saveFolderField,
          (juce::Component*)setFolderButton.get(), (juce::Component*)openFolderButton.get()})
        c->setVisible (!area.isEmpty());
    if (area.isEmpty())
        return;

    constexpr int gap = 6;
    auto line = area.removeFromTop (std::min (area.getHeight(), 32));
    takeMode.setBounds (line.removeFromLeft (std::max (80, widestItemText (takeMode) + 52)));
    line.removeFromLeft (gap);
    takeKind.setBounds (line.removeFromLeft (std::max (84, widestItemText (takeKind) + 52)));
    line.removeFromLeft (gap);
    if (direct)
    {
        downloadButton->setBounds (line.removeFromLeft (32));
        line.removeFromLeft (gap);
    }
    // Cut from the right, so the open button stands outermost and the set button to its left.
    openFolderButton->setBounds (line.removeFromRight (32));
    line.removeFromRight (4);
    setFolderButton->setBounds (line.removeFromRight (32));
    line.removeFromRight (gap);
    saveFolderField.setBounds (line);

    area.removeFromTop (8);
    // Both lines at full height need 32 + 8 + 32 = 72 pixels. With less, this one shrinks first: a
    // height of 60 leaves it 20.
    auto second = area.removeFromTop (std::min (area.getHeight(), 32));
    if (video)
    {
        // Takes the place saveFormat has in Audio mode. The three audio boxes are hidden by now,
        // so their old bounds do no harm.
        videoFormat.setBounds (second.removeFromLeft (std::max (110, widestItemText (videoFormat) + 16)));
        return;
    }
    saveFormat.setBounds (second.removeFromLeft (std::max (100, widestItemText (saveFormat) + 16)));
    second.removeFromLeft (gap);
    bitDepth.setBounds (second.removeFromLeft (std::max (100, widestItemText (bitDepth) + 16)));
    second.removeFromLeft (gap);
    sampleRate.setBounds (second.removeFromLeft (std::max (130, widestItemText (sampleRate) + 16)));
}
