#include "window/keys/keys-panel.h"

#include "window/keys/preset-save-dialog.h"

#include "audio/midi-routing.h"
#include "keys/patch-files.h"
#include "platform/untrusted-input.h"

namespace
{
constexpr int whiteSteps[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr int firstFileId = 1000, lastFileId = 4999;

int factoryCount (int model)
{
    return model == 2 ? 1 : Sh101::factoryPresetCount;
}

juce::String factoryName (int model, int index)
{
    return model == 2 ? juce::String ("Init") : Sh101::factoryPresetName (index);
}

juce::String factoryKind (int model, int index)
{
    return model == 2 ? juce::String() : Sh101::factoryPresetCategory (index);
}

juce::String choiceFileName (int model)
{
    return model == 2 ? "mega-patch-choice.txt" : "synth-patch-choice.txt";
}

juce::Array<juce::File> sortedChildren (const juce::File& folder, int type)
{
    auto items = folder.findChildFiles (type, false, "*");
    std::sort (items.begin(), items.end(),
               [] (const juce::File& a, const juce::File& b)
               { return a.getFileName().compareNatural (b.getFileName()) < 0; });
    return items;
}

bool isPatchFile (const juce::File& f)
{
    return f.hasFileExtension (".jxpatch") || f.hasFileExtension (".json");
}

void collectIds (const juce::PopupMenu& menu, juce::Array<int>& ids)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
            collectIds (*item.subMenu, ids);
        else if (item.isEnabled && item.itemID >= 1 && item.itemID <= 9000)
            ids.add (item.itemID);
    }
}
} // namespace

// ---- Wheel ----

PerformanceWheel::PerformanceWheel (const juce::String& labelText) : label (labelText)
{
    setMouseClickGrabsKeyboardFocus (false);
    setRepaintsOnMouseActivity (true);
}

float PerformanceWheel::value() const
{
    return getValue ? juce::jlimit (0.0f, 1.0f, getValue()) : 0.0f;
}

void PerformanceWheel::refreshFromValue()
{
    if (std::abs (value() - lastValue) > 0.001f)
        repaint();
}

void PerformanceWheel::setMidiValue (float proportion)
{
    if (setValue)
        setValue (juce::jlimit (0.0f, 1.0f, std::isfinite (proportion) ? proportion : 0.0f));
    repaint();
}

void PerformanceWheel::mouseDown (const juce::MouseEvent& e)
{
    if (e.getNumberOfClicks() >= 2)
    {
        // A double-click returns the wheel to its rest and starts no gesture.
        dragging = false;
        if (setValue)
            setValue (springsBack ? 0.5f : 0.0f);
        repaint();
        return;
    }
    dragging = true;
    dragStartValue = value();
}

void PerformanceWheel::mouseDrag (const juce::MouseEvent& e)
{
    if (!dragging || !setValue)
        return;
    const float travel = (float)juce::jmax (getHeight() - 26, 20);
    setValue (juce::jlimit (0.0f, 1.0f, dragStartValue - (float)e.getDistanceFromDragStartY() / travel));
    repaint();
}

void PerformanceWheel::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    if (springsBack && setValue)
        setValue (0.5f);
    repaint();
}

void PerformanceWheel::paint (juce::Graphics& g)
{
    const float v = value();
    lastValue = v;
    const int W = getWidth(), H = getHeight();
    const int strip = juce::jmin (H, 14);
    const float bodyW = (float)juce::jmax (W - 4, 0), bodyH = (float)juce::jmax (H - strip - 4, 0);
    g.setColour (juce::Colour (0xff0c0c0c));
    g.fillRoundedRectangle (2.0f, 2.0f, bodyW, bodyH, 4.0f);
    g.setColour (juce::Colour (isMouseOver() || dragging ? 0xff3a4046 : 0xff22282a));
    g.drawRoundedRectangle (2.0f, 2.0f, bodyW, bodyH, 4.0f, 1.0f);

    // The track, with ridges that roll one and a half pixels for each pixel the mark travels.
    const float trackW = juce::jmax (bodyW - 8.0f, 0.0f), t = juce::jmax (bodyH - 12.0f, 0.0f);
    g.setColour (juce::Colour (0xff1c2126));
    g.fillRoundedRectangle (6.0f, 8.0f, trackW, t, 3.0f);
    const float p = v * t;
    g.setColour (juce::Colour (0xff2c3238));
    for (float y = std::fmod (1.5f * p, 6.0f); y < t; y += 6.0f)
        g.fillRect (8.0f, 8.0f + y, trackW - 4.0f, 1.0f);

    g.setColour (juce::Colour (0xffe7e9ea));
    g.fillRect (6.0f, juce::jlimit (8.0f, juce::jmax (8.0f, t + 6.0f), t + 7.0f - p), trackW, 2.0f);
    if (springsBack)
    {
        g.setColour (juce::Colour (0xff6e7681));
        const float mid = 0.5f * t + 7.5f;
        g.fillRect (2.0f, mid, 3.0f, 1.0f);
        g.fillRect (bodyW - 1.0f, mid, 3.0f, 1.0f);
    }
    g.setColour (juce::Colour (0xff9197a1));
    g.setFont (10.0f);
    g.drawFittedText (label, 0, H - strip, W, strip, juce::Justification::centred, 1, 0.7f);
}

// ---- Keys panel ----

KeyboardSynth::KeysPanel::KeysPanel (KeyboardSynth& owner) : synth (owner)
{
    setOpaque (true);
    for (auto* b : {&octaveDown, &octaveUp, &saveButton, &deleteButton, &patchUp, &patchDown, &model101, &modelMega})
    {
        styleSynthButton (*b);
        addAndMakeVisible (*b);
    }
    octaveDown.setTooltip ("Move the keyboard down one octave.");
    octaveUp.setTooltip ("Move the keyboard up one octave.");
    model101.setTooltip ("The 101: an analog mono synth with a resonant filter, made polyphonic.");
    modelMega.setTooltip ("Mega: a four-operator FM synth on the chip of the 16-bit consoles of the early 90s.");
    patchBox.setTooltip ("Patches: Init, then a folder for each kind of sound with the built-in sounds and your own. "
                         "The bottom of the list exports, imports, and manages the patch folder.");
    saveButton.setTooltip ("Save this sound as a patch, in the folder you pick.");
    deleteButton.setTooltip ("Delete the selected patch file. Built-in sounds stay.");
    patchUp.setTooltip ("The patch above in the list.");
    patchDown.setTooltip ("The patch below in the list.");
    pitchWheel.setTooltip (
        "Pitch wheel. Drag up or down to bend; it springs back when let go. The Bender section sets how far.");
    modulationWheel.setTooltip ("Mod wheel. Adds LFO vibrato; the Bender section's Mod sets how much at full. "
                                "Double-click returns it to 0.");
    patchBox.setTextWhenNothingSelected ("Custom");
    addAndMakeVisible (patchBox);

    octaveLabel.setFont (juce::Font (15.0f));
    octaveLabel.setJustificationType (juce::Justification::centred);
    octaveLabel.setColour (juce::Label::textColourId, juce::Colour (0xffe7e9ea));
    octaveLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    octaveLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (octaveLabel);
    addAndMakeVisible (sh101Editor);
    addChildComponent (megaEditor);
    addAndMakeVisible (pitchWheel);
    addAndMakeVisible (modulationWheel);

    octaveDown.onClick = [this]
    {
        synth.setKeysOctave (synth.getKeysOctave() - 1);
        rebuildPatchList();
    };
    octaveUp.onClick = [this]
    {
        synth.setKeysOctave (synth.getKeysOctave() + 1);
        rebuildPatchList();
    };
    model101.onClick = [this] { setModel (1); };
    modelMega.onClick = [this] { setModel (2); };
    saveButton.onClick = [this] { openSaveDialog(); };
    deleteButton.onClick = [this] { deleteSelectedPatch(); };
    patchUp.onClick = [this] { stepPatch (-1); };
    patchDown.onClick = [this] { stepPatch (1); };
    patchBox.onChange = [this] { applyPatchChoice(); };

    sh101Editor.onBeginChange = [this] { synth.beginChange(); };
    megaEditor.onBeginChange = [this] { synth.beginChange(); };
    sh101Editor.onChange = [this] (const Sh101::Settings& record)
    {
        auto s = synth.getSettings();
        s.sh101 = record;
        s.model = 1;
        synth.setSettings (s);
        markPatchCustom();
    };
    megaEditor.onChange = [this] (const Mega::Settings& record)
    {
        auto s = synth.getSettings();
        s.mega = record;
        s.model = 2;
        synth.setSettings (s);
        markPatchCustom();
    };
    sh101Editor.onEndChange = [this] { synth.endChange(); };
    megaEditor.onEndChange = [this]
    {
        synth.endChange();
        checkMinimumHeight(); // a page or an algorithm of another size
    };

    pitchWheel.springsBack = true;
    pitchWheel.getValue = [this] { return synth.getPitchBend() * 0.5f + 0.5f; };
    pitchWheel.setValue = [this] (float v) { synth.setPitchBend (2.0f * v - 1.0f); };
    modulationWheel.getValue = [this] { return synth.getModWheel(); };
    modulationWheel.setValue = [this] (float v) { synth.setModWheel (v); };

    rebuildPatchList();
    runOnlyWhileShowing (*this);
    startTimer (50);
}

KeyboardSynth::KeysPanel::~KeysPanel() = default;

void KeyboardSynth::KeysPanel::refreshKeyboard()
{
    bool sounding[128];
    synth.copySoundingNotes (sounding);
    if (!std::equal (std::begin (sounding), std::end (sounding), std::begin (shownSounding)))
    {
        std::copy (std::begin (sounding), std::end (sounding), std::begin (shownSounding));
        repaint (keyboardArea());
    }
    pitchWheel.refreshFromValue();
    modulationWheel.refreshFromValue();
}

namespace
{
constexpr int keysMinimumHeight = 94; // the keys and the wheels under the editor, with their gaps
} // namespace

void KeyboardSynth::KeysPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    const int rowH = juce::jmax (0, juce::jmin (26, H - 8));
    int x = 8;
    const auto place = [&] (juce::Component& c, int w, int gap)
    {
        c.setBounds (x, 4, juce::jmax (0, juce::jmin (w, W - 8 - x)), rowH);
        x += w + gap;
    };
    place (octaveDown, 28, 8);
    place (octaveLabel, 44, 10);
    place (octaveUp, 28, 8);
    place (model101, 38, 2);
    place (modelMega, 48, 8);
    int right = W - 8;
    deleteButton.setBounds (juce::jmax (x, right - 40), 4, juce::jmax (0, juce::jmin (40, right - x)), rowH);
    right -= 44;
    saveButton.setBounds (juce::jmax (x, right - 52), 4, juce::jmax (0, juce::jmin (52, right - x)), rowH);
    right -= 58;
    const int space = juce::jmax (0, right - x);
    const int boxW = juce::jmax (0, juce::jmin (148, space - 52));
    patchBox.setBounds (x, 4, boxW, rowH);
    patchUp.setBounds (x + boxW + 4, 4, juce::jmin (24, juce::jmax (0, right - x - boxW - 4)), rowH);
    patchDown.setBounds (x + boxW + 30, 4, juce::jmin (24, juce::jmax (0, right - x - boxW - 30)), rowH);

    const int rest = juce::jmax (0, H - 38);
    // Given its minimum height (its place scrolls to give it), the editor keeps its own minimum.
    const int wanted = editorMinimumHeight (W);
    const int editorMinimum = rest >= wanted + keysMinimumHeight ? wanted : 0;
    const int editorH = juce::jlimit (0, rest, juce::jmax (editorMinimum, rest - 152, juce::jmin (rest - 94, 230)));
    sh101Editor.setBounds (4, 34, juce::jmax (0, W - 12), editorH);
    megaEditor.setBounds (4, 34, juce::jmax (0, W - 12), editorH);
    keyboardTop = 34 + editorH + juce::jmin (4, rest - editorH);
    const int keysH = juce::jlimit (0, 148, H - keyboardTop - 4);
    pitchWheel.setBounds (8, keyboardTop, 26, keysH);
    modulationWheel.setBounds (38, keyboardTop, 26, keysH);
}

int KeyboardSynth::KeysPanel::editorMinimumHeight (int width) const
{
    const int editorWidth = juce::jmax (0, width - 12);
    return synth.getSettings().model == 2 ? megaEditor.getMinimumHeight (editorWidth)
                                          : sh101Editor.getMinimumHeight (editorWidth);
}

int KeyboardSynth::KeysPanel::getMinimumHeight (int width) const
{
    return 38 + editorMinimumHeight (width) + keysMinimumHeight;
}

void KeyboardSynth::KeysPanel::checkMinimumHeight()
{
    const int minimum = getMinimumHeight (getWidth());
    if (minimum == shownMinimum)
        return;
    shownMinimum = minimum;
    if (onMinimumHeightChanged)
        onMinimumHeightChanged();
}

juce::Rectangle<int> KeyboardSynth::KeysPanel::keyboardArea() const
{
    return {72, keyboardTop, juce::jmax (0, getWidth() - 80), juce::jlimit (0, 148, getHeight() - keyboardTop - 4)};
}

int KeyboardSynth::KeysPanel::whiteKeyCount() const
{
    const int n = keyboardArea().getWidth() / 168;
    return n >= 1 ? 7 * juce::jmin (n, 8) : 7;
}

int KeyboardSynth::KeysPanel::lowestKey() const
{
    const int n = keyboardArea().getWidth() / 168;
    const int m = juce::jlimit (1, 8, n);
    const int top = ((128 - 12 * m) / 12) * 12;
    const int base =
        juce::jlimit (0, 128 - 12 * juce::jlimit (1, 4, synth.getOctaves()), 12 * synth.getKeysOctave() + 12);
    return juce::jmin (top, base);
}

int KeyboardSynth::KeysPanel::noteAtPoint (int x, int y) const
{
    const auto area = keyboardArea();
    if (area.isEmpty() || !area.contains (x, y))
        return -1;
    const int whites = whiteKeyCount();
    const float w = (float)area.getWidth() / (float)whites;
    const int low = lowestKey();
    const auto whiteNote = [low] (int i) { return low + whiteSteps[i % 7] + 12 * (i / 7); };
    if ((float)y < (float)area.getY() + 0.62f * (float)area.getHeight())
        for (int i = 0; i + 1 < whites; ++i)
        {
            if (whiteNote (i + 1) - whiteNote (i) != 2)
                continue;
            const float left = 72.0f + (float)(i + 1) * w - 0.31f * w;
            if ((float)x >= left && (float)x < left + 0.62f * w)
            {
                const int note = whiteNote (i) + 1;
                return note > 127 ? -1 : note;
            }
        }
    const int i = juce::jlimit (0, whites - 1, (int)((float)(x - 72) / w));
    const int note = whiteNote (i);
    return note > 127 ? -1 : note;
}

void KeyboardSynth::KeysPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    const auto area = keyboardArea();
    if (!area.isEmpty())
    {
        const int whites = whiteKeyCount();
        const float w = (float)area.getWidth() / (float)whites;
        const float h = (float)area.getHeight();
        const int low = lowestKey();
        const auto whiteNote = [low] (int i) { return low + whiteSteps[i % 7] + 12 * (i / 7); };
        bool sounding[128];
        synth.copySoundingNotes (sounding);
        for (int i = 0; i < whites; ++i)
        {
            const int note = whiteNote (i);
            const bool lit = note <= 127 && sounding[note];
            g.setColour (juce::Colour (lit ? 0xffe7e9ea : 0xffc5cacf));
            g.fillRect (72.0f + (float)i * w + 1.0f, (float)area.getY(), juce::jmax (w - 2.0f, 1.0f), h);
            if (i % 7 == 0 && w > 18.0f)
            {
                g.setColour (juce::Colour (0xff14181c));
                g.setFont (11.0f);
                const float strip = juce::jmin (h, 14.0f);
                g.drawText (midiNoteName (juce::jlimit (0, 127, note)),
                            juce::Rectangle<float> (72.0f + (float)i * w, (float)area.getY() + h - strip, w, strip),
                            juce::Justification::centred);
            }
        }
        for (int i = 0; i + 1 < whites; ++i)
        {
            if (whiteNote (i + 1) - whiteNote (i) != 2)
                continue;
            const int note = whiteNote (i) + 1;
            const bool lit = note <= 127 && sounding[note];
            g.setColour (juce::Colour (lit ? 0xff6e7681 : 0xff0c0c0c));
            g.fillRect (72.0f + (float)(i + 1) * w - 0.31f * w, (float)area.getY(), 0.62f * w, 0.62f * h);
        }
    }
    g.setColour (juce::Colour (0xff22282a));
    g.drawRect (getLocalBounds(), 1);
}

void KeyboardSynth::KeysPanel::mouseDown (const juce::MouseEvent& e)
{
    const int note = noteAtPoint (e.x, e.y);
    if (note == mouseNote)
        return;
    if (mouseNote >= 0)
        synth.noteOff (mouseNote);
    mouseNote = note;
    if (note >= 0)
        synth.noteOn (note, 0.9f);
    repaint (keyboardArea());
}

void KeyboardSynth::KeysPanel::mouseUp (const juce::MouseEvent&)
{
    if (mouseNote >= 0)
        synth.noteOff (mouseNote);
    mouseNote = -1;
    repaint (keyboardArea());
}

// ---- Patch list ----

bool KeyboardSynth::KeysPanel::factoryMatches (int index, const Settings& sound) const
{
    if (index < 0 || index >= factoryCount (sound.model))
        return false;
    if (sound.model == 2)
        return Mega::Settings::makeDefault (false).equals (sound.mega);
    return Sh101::Settings::factoryPreset (index).equals (sound.sh101);
}

bool KeyboardSynth::KeysPanel::fileMatches (const juce::String& path, const Settings& sound) const
{
    const juce::File file (path);
    juce::var patch;
    if (!file.existsAsFile() || !readPatchText (textOfFile (file), patch))
        return false;
    const auto loaded = Settings::fromVar (patch, sound);
    if (loaded.model != sound.model)
        return false;
    return sound.model == 2 ? loaded.mega.equals (sound.mega) : loaded.sh101.equals (sound.sh101);
}

void KeyboardSynth::KeysPanel::restoreChoice (const Settings& sound)
{
    const auto data = synth.getDataFolder();
    const auto text =
        data == juce::File() ? juce::String() : textOfFile (data.getChildFile (choiceFileName (sound.model))).trim();
    if (text.startsWith ("file:") && fileMatches (text.substring (5), sound))
    {
        selectedPatchFile = text.substring (5);
        return;
    }
    if (text.startsWith ("factory:"))
    {
        const int index = text.substring (8).trimStart().getIntValue();
        if (factoryMatches (index, sound))
        {
            selectedFactory = index;
            return;
        }
    }
    for (int i = 0; i < factoryCount (sound.model); ++i)
        if (factoryMatches (i, sound))
        {
            selectedFactory = i;
            return;
        }
}

void KeyboardSynth::KeysPanel::saveChoice()
{
    const auto data = synth.getDataFolder();
    if (data == juce::File())
        return;
    juce::String text;
    if (selectedFactory >= 0)
        text = "factory:" + juce::String (selectedFactory);
    else if (selectedPatchFile.isNotEmpty())
        text = "file:" + selectedPatchFile;
    synth.writeStateFile (choiceFileName (synth.getSettings().model), text);
}

void KeyboardSynth::KeysPanel::addPatchFiles (juce::PopupMenu& menu, const juce::File& folder)
{
    for (const auto& f : sortedChildren (folder, juce::File::findFiles))
    {
        if (!isPatchFile (f) || patchFilePaths.size() >= 4000)
            continue;
        menu.addItem (firstFileId + (int)patchFilePaths.size(), f.getFileNameWithoutExtension());
        patchFilePaths.push_back (f.getFullPathName());
    }
}

void KeyboardSynth::KeysPanel::addFolderItems (juce::PopupMenu& menu, const juce::File& folder)
{
    for (const auto& sub : sortedChildren (folder, juce::File::findDirectories))
    {
        juce::PopupMenu inner;
        addFolderItems (inner, sub);
        if (inner.getNumItems() == 0)
            inner.addItem (-1, "(empty)", false);
        menu.addSubMenu (sub.getFileName(), inner);
    }
    addPatchFiles (menu, folder);
}

void KeyboardSynth::KeysPanel::rebuildPatchList()
{
    const juce::ScopedValueSetter<bool> guard (refreshing, true);
    const auto sound = synth.getSettings();
    const int model = sound.model;
    octaveLabel.setText (midiNoteName (juce::jlimit (0, 128 - 12 * juce::jlimit (1, 4, synth.getOctaves()),
                                                     synth.getKeysOctave() * 12 + 12)),
                         juce::dontSendNotification);
    synth.migrateSynthPresets();
    const auto folder = synth.patchFolderFor();

    if (selectedFactory >= 0 && !factoryMatches (selectedFactory, sound))
        selectedFactory = -1;
    if (selectedPatchFile.isNotEmpty() && !fileMatches (selectedPatchFile, sound))
        selectedPatchFile.clear();
    if (selectedFactory < 0 && selectedPatchFile.isEmpty())
        restoreChoice (sound);

    patchFilePaths.clear();
    patchBox.clear (juce::dontSendNotification);
    auto* root = patchBox.getRootMenu();
    root->addItem (1, "Init");
    const auto kinds = patchKindFolders (model);
    for (const auto& kind : kinds)
    {
        juce::PopupMenu sub;
        for (int i = 1; i < factoryCount (model); ++i)
            if (factoryKind (model, i) == kind)
                sub.addItem (i + 1, factoryName (model, i));
        const auto kindFolder = folder.getChildFile (kind);
        if (kindFolder.isDirectory() && kindFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 0)
        {
            if (sub.getNumItems() > 0)
                sub.addSeparator();
            addFolderItems (sub, kindFolder);
        }
        if (sub.getNumItems() == 0)
            root->addItem (-2, kind, false);
        else
            root->addSubMenu (kind, sub);
    }
    bool otherFolders = false;
    if (folder.isDirectory())
    {
        for (const auto& sub : sortedChildren (folder, juce::File::findDirectories))
        {
            if (kinds.contains (sub.getFileName(), true))
                continue;
            otherFolders = true;
            juce::PopupMenu inner;
            addFolderItems (inner, sub);
            if (inner.getNumItems() == 0)
                inner.addItem (-1, "(empty)", false);
            root->addSubMenu (sub.getFileName(), inner);
        }
        addPatchFiles (*root, folder);
    }
    root->addSeparator();
    root->addItem (9001, "Export patch...");
    root->addItem (9002, "Import patches...");
    root->addItem (9003, "New folder...");
    root->addItem (9007, "Delete folder...", otherFolders);
    root->addItem (9004, "Show patch folder");
    root->addItem (9005, "Choose patch folder...");
    root->addItem (9006, "Use the default patch folder", synth.hasCustomPatchFolder());

    shownItemId = 0;
    if (selectedFactory >= 0)
        shownItemId = selectedFactory + 1;
    else
        for (size_t i = 0; i < patchFilePaths.size(); ++i)
            if (patchFilePaths[i].equalsIgnoreCase (selectedPatchFile))
                shownItemId = firstFileId + (int)i;
    patchBox.setSelectedId (shownItemId, juce::dontSendNotification);
    deleteButton.setEnabled (selectedPatchFile.isNotEmpty() && juce::File (selectedPatchFile).existsAsFile());

    sh101Editor.settings = sound.sh101;
    sh101Editor.syncFromSettings();
    const bool relayout = sound.mega.algorithm != shownAlgorithm || sound.mega.simple != shownSimple;
    megaEditor.settings = sound.mega;
    megaEditor.syncFromSettings();
    shownAlgorithm = sound.mega.algorithm;
    shownSimple = sound.mega.simple;
    if (relayout)
        megaEditor.resized();
    sh101Editor.setVisible (model != 2);
    megaEditor.setVisible (model == 2);
    model101.setToggleState (model != 2, juce::dontSendNotification);
    modelMega.setToggleState (model == 2, juce::dontSendNotification);
    repaint();
    checkMinimumHeight();
}

void KeyboardSynth::KeysPanel::markPatchCustom()
{
    if (selectedFactory < 0 && selectedPatchFile.isEmpty())
        return;
    selectedFactory = -1;
    selectedPatchFile.clear();
    saveChoice();
    shownItemId = 0;
    const juce::ScopedValueSetter<bool> guard (refreshing, true);
    patchBox.setSelectedId (0, juce::dontSendNotification);
    deleteButton.setEnabled (false);
}

void KeyboardSynth::KeysPanel::applyPatchChoice()
{
    if (refreshing)
        return;
    const int id = patchBox.getSelectedId();
    if (id >= 9001)
    {
        {
            const juce::ScopedValueSetter<bool> guard (refreshing, true);
            patchBox.setSelectedId (shownItemId, juce::dontSendNotification);
        }
        runPatchCommand (id);
        return;
    }
    if (id <= 0)
        return;
    synth.beginChange();
    auto s = synth.getSettings();
    if (id <= factoryCount (s.model))
    {
        const int i = id - 1;
        if (s.model == 2)
            s.mega = Mega::Settings::makeDefault (false);
        else
            s.sh101 = Sh101::Settings::factoryPreset (i);
        selectedFactory = i;
        selectedPatchFile.clear();
        synth.setSettings (s);
        if (i == 0)
            synth.setKeysOctave (2);
    }
    else if (id >= firstFileId && id <= lastFileId && (size_t)(id - firstFileId) < patchFilePaths.size())
    {
        const auto path = patchFilePaths[(size_t)(id - firstFileId)];
        if (synth.loadPatchFile (juce::File (path)))
        {
            selectedPatchFile = path;
            selectedFactory = -1;
        }
    }
    synth.endChange();
    saveChoice();
    rebuildPatchList();
}

void KeyboardSynth::KeysPanel::setModel (int model)
{
    if (synth.getSettings().model == model)
    {
        rebuildPatchList();
        return;
    }
    synth.beginChange();
    auto s = synth.getSettings();
    s.model = model;
    synth.setSettings (s);
    synth.endChange();
    selectedFactory = -1;
    selectedPatchFile.clear();
    rebuildPatchList();
    synth.say (model == 2 ? "Mega: the FM synth. Its own patches are in the list." : "101: the analog synth.");
}

void KeyboardSynth::KeysPanel::stepPatch (int direction)
{
    juce::Array<int> ids;
    collectIds (*patchBox.getRootMenu(), ids);
    if (ids.isEmpty())
        return;
    const int at = ids.indexOf (shownItemId);
    int next;
    if (at >= 0)
        next = ids[((at + direction) % ids.size() + ids.size()) % ids.size()];
    else
        next = direction < 0 ? ids.getLast() : ids.getFirst();
    patchBox.setSelectedId (next, juce::sendNotificationSync);
}

void KeyboardSynth::KeysPanel::folderChoices (juce::StringArray& labels, juce::Array<juce::File>& paths,
                                              int& preselected)
{
    const auto folder = synth.patchFolderFor();
    labels = {"Patch folder (top)"};
    paths = {folder};
    preselected = 0;
    for (const auto& sub : folder.findChildFiles (juce::File::findDirectories, true, "*"))
    {
        labels.add (sub.getRelativePathFrom (folder).replace ("/", " / "));
        paths.add (sub);
        if (selectedPatchFile.isNotEmpty() && juce::File (selectedPatchFile).getParentDirectory() == sub)
            preselected = paths.size() - 1;
        else if (selectedFactory > 0 &&
                 sub == folder.getChildFile (factoryKind (synth.getSettings().model, selectedFactory)))
            preselected = paths.size() - 1;
    }
}

void KeyboardSynth::KeysPanel::openSaveDialog()
{
    juce::StringArray labels;
    juce::Array<juce::File> paths;
    int preselected = 0;
    folderChoices (labels, paths, preselected);
    const auto name = selectedPatchFile.isNotEmpty() ? juce::File (selectedPatchFile).getFileNameWithoutExtension()
                                                     : juce::String ("My sound");
    auto* dialog =
        new PresetSaveDialog (name, "Save patch", "Name this synth sound, and pick its folder.", labels, preselected);
    juce::Component::SafePointer<KeysPanel> safe (this);
    dialog->onSave = [safe, paths] (const juce::String& typed, int index)
    {
        if (safe == nullptr)
            return true;
        const auto folder = paths.isEmpty() ? juce::File() : paths[juce::jlimit (0, paths.size() - 1, index)];
        juce::File saved;
        const auto written = [safe] (bool)
        {
            if (safe != nullptr)
                safe->rebuildPatchList();
        };
        if (!safe->synth.savePatchAs (folder, typed, saved, written))
            return false;
        safe->selectedPatchFile = saved.getFullPathName();
        safe->selectedFactory = -1;
        safe->saveChoice();
        return true;
    };
    dialog->setLookAndFeel (&getLookAndFeel());
    PresetSaveDialog::showOver (*this, dialog);
}

void KeyboardSynth::KeysPanel::deleteSelectedPatch()
{
    const juce::File file (selectedPatchFile);
    if (selectedPatchFile.isEmpty() || !file.existsAsFile())
        return;
    if (!file.moveToTrash())
        file.deleteFile();
    selectedPatchFile.clear();
    synth.say ("Deleted " + file.getFileNameWithoutExtension() + ".");
    rebuildPatchList();
}

void KeyboardSynth::KeysPanel::runPatchCommand (int id)
{
    const int model = synth.getSettings().model;
    juce::Component::SafePointer<KeysPanel> safe (this);
    if (id == 9001)
    {
        juce::String name = selectedPatchFile.isNotEmpty()
                                ? juce::File (selectedPatchFile).getFileNameWithoutExtension()
                            : selectedFactory >= 0 ? factoryName (model, selectedFactory)
                                                   : juce::String ("My sound");
        const auto docs = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
        activeChooser = std::make_shared<juce::FileChooser> (
            "Export synth patch", docs.getChildFile (name + ".jxpatch"), model == 2 ? "*.jxpatch;*.tfi" : "*.jxpatch");
        activeChooser->launchAsync (
            juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting,
            [safe, model] (const juce::FileChooser& chooser)
            {
                if (safe == nullptr || chooser.getResult() == juce::File())
                    return;
                const bool tfi = model == 2 && chooser.getResult().getFileExtension().equalsIgnoreCase (".tfi");
                const auto file = tfi ? chooser.getResult() : chooser.getResult().withFileExtension (".jxpatch");
                const auto written = [safe, file] (bool ok)
                {
                    if (safe != nullptr)
                        safe->synth.say ((ok ? "Exported " : "Could not export ") + file.getFileName() + ".");
                };
                if (tfi)
                    safe->synth.exportTfi (file, written);
                else
                    safe->synth.exportPatch (file, written);
            });
    }
    else if (id == 9002)
    {
        const auto target = synth.patchFolderFor();
        activeChooser = std::make_shared<juce::FileChooser> (
            "Import synth patches", juce::File(), model == 2 ? "*.jxpatch;*.json;*.tfi" : "*.jxpatch;*.json");
        activeChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                                        juce::FileBrowserComponent::canSelectMultipleItems,
                                    [safe, target] (const juce::FileChooser& chooser)
                                    {
                                        if (safe == nullptr)
                                            return;
                                        const auto imported = [safe] (int count, const juce::File& last)
                                        {
                                            if (safe == nullptr)
                                                return;
                                            if (count > 0 && safe->synth.loadPatchFile (last))
                                            {
                                                safe->selectedPatchFile = last.getFullPathName();
                                                safe->selectedFactory = -1;
                                            }
                                            safe->rebuildPatchList();
                                            safe->synth.say (count == 0 ? juce::String ("No patches imported.")
                                                                        : "Imported " + juce::String (count) +
                                                                              (count == 1 ? " patch." : " patches."));
                                        };
                                        safe->synth.importPatches (chooser.getResults(), target, imported);
                                    });
    }
    else if (id == 9003)
    {
        juce::StringArray labels;
        juce::Array<juce::File> paths;
        int preselected = 0;
        folderChoices (labels, paths, preselected);
        auto* dialog = new PresetSaveDialog ("New folder", "New folder", "Name the folder, and pick where it goes.",
                                             labels, preselected);
        dialog->onSave = [safe, paths] (const juce::String& typed, int index)
        {
            if (safe == nullptr)
                return true;
            const auto clean = sanitizePatchName (typed);
            if (clean.isEmpty())
                return false;
            const auto parent = paths.isEmpty() ? juce::File() : paths[juce::jlimit (0, paths.size() - 1, index)];
            if (parent == juce::File() || !parent.getChildFile (clean).createDirectory())
            {
                safe->synth.say ("Could not make that folder.");
                return false;
            }
            safe->synth.say ("Made the folder " + clean + ".");
            safe->rebuildPatchList();
            return true;
        };
        dialog->setLookAndFeel (&getLookAndFeel());
        PresetSaveDialog::showOver (*this, dialog);
    }
    else if (id == 9004)
    {
        synth.migrateSynthPresets();
        const auto folder = synth.patchFolderFor();
        if (folder.isDirectory())
        {
            juce::ChildProcess opener; // argv, no shell
            opener.start (juce::StringArray{"xdg-open", folder.getFullPathName()}, 0);
        }
    }
    else if (id == 9005)
    {
        folderChooser = std::make_unique<FolderChooser> ("Choose the synth patch folder", synth.patchFolderFor());
        folderChooser->launchAsync (this,
                                    [safe] (const juce::File& folder)
                                    {
                                        if (safe == nullptr || !folder.isDirectory())
                                            return;
                                        safe->synth.setPatchFolder (folder.getFullPathName());
                                        safe->selectedPatchFile.clear();
                                        safe->rebuildPatchList();
                                        safe->synth.say ("Synth patches now come from " + folder.getFullPathName() +
                                                         ".");
                                    });
    }
    else if (id == 9006)
    {
        synth.setPatchFolder ({});
        selectedPatchFile.clear();
        rebuildPatchList();
        synth.say ("Synth patches come from the app's own patch folder again.");
    }
    else if (id == 9007)
    {
        const auto folder = synth.patchFolderFor();
        const auto kinds = patchKindFolders (model);
        juce::Array<juce::File> folders;
        juce::PopupMenu menu;
        menu.addSectionHeader ("Delete which folder?");
        for (const auto& sub : folder.findChildFiles (juce::File::findDirectories, true, "*"))
        {
            if (sub.getParentDirectory() == folder && kinds.contains (sub.getFileName()))
                continue;
            folders.add (sub);
            menu.addItem (folders.size(), sub.getRelativePathFrom (folder).replace ("/", " / "));
        }
        menu.showMenuAsync (
            juce::PopupMenu::Options().withTargetComponent (&patchBox),
            [safe, folders] (int chosen)
            {
                if (safe == nullptr || chosen < 1 || chosen > folders.size())
                    return;
                const auto doomed = folders[chosen - 1];
                const int n = doomed.findChildFiles (juce::File::findFiles, true, "*.jxpatch;*.json").size();
                juce::PopupMenu confirm;
                confirm.addSectionHeader (n == 0 ? "Delete " + doomed.getFileName() + "?"
                                                 : "Delete " + doomed.getFileName() + " and its " + juce::String (n) +
                                                       (n == 1 ? " patch?" : " patches?"));
                confirm.addItem (1, "Delete (goes to the Recycle Bin)");
                confirm.addItem (2, "Cancel");
                confirm.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&safe->patchBox),
                                       [safe, doomed] (int answer)
                                       {
                                           if (safe == nullptr || answer != 1)
                                               return;
                                           const bool ok = doomed.moveToTrash() || doomed.deleteRecursively();
                                           if (ok && juce::File (safe->selectedPatchFile).isAChildOf (doomed))
                                           {
                                               safe->selectedPatchFile.clear();
                                               safe->saveChoice();
                                           }
                                           safe->rebuildPatchList();
                                           safe->synth.say (ok ? "Deleted the folder " + doomed.getFileName() + "."
                                                               : "Could not delete " + doomed.getFileName() + ".");
                                       });
            });
    }
}

void styleSynthButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0c0c0c));
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff22282a));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe7e9ea));
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffe7e9ea));
    button.setMouseClickGrabsKeyboardFocus (false);
}
