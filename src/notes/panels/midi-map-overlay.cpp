/*
 * Carries MIDI from the input thread to on-screen controls. offerMidi decides at once whether a
 * message is taken, puts it in a fixed queue and wakes the message thread, where timerCallback
 * drains the queue into linkPickedControl; that either makes a new link or moves the linked
 * controls through applyMidiValue. The input thread sees only a copy of the linked ids and the
 * pickWaiting flag, so a change to the links has to be followed by publishMappedIds. Links name
 * their control by a path through the component tree, looked up again for each value, so they hold
 * no pointer to it.
 */
#include "notes/midi-map.h"

#include "notes/midi-links-text.h"
#include "ui/accent-colours.h"

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

// Channel 16 is stored as 0 because only four bits are kept: controller 7 gives 0x207 on channel 2
// and 0x007 on channel 16.
int midiMapIdForController (int channel, int controller) noexcept
{
    return ((channel & 15) << 8) | (controller & 0x7f);
}

// The extra 0x10 ends up as bit 12 and keeps notes apart from controllers with the same number:
// note 60 on channel 1 gives 0x113c.
int midiMapIdForNote (int channel, int note) noexcept
{
    return ((0x10 | (channel & 15)) << 8) | (note & 0x7f);
}

// Undoes the packing of the two functions above, reading a stored channel of 0 as 16. Channel 1 is
// left out of the text, so 0x007 reads "CC 7 ch16" and 0x107 just "CC 7".
juce::String midiLinkLabel (int id)
{
    const int number = id & 0xff;
    int channel = (id >> 8) & 15;
    if (channel == 0)
        channel = 16;
    juce::String text;
    if (isNoteMapId (id))
    {
        static const char* names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
        text = juce::String (names[number % 12]) + juce::String (number / 12 - 2);
    }
    else
        text = "CC " + juce::String (number);
    if (channel != 1)
        text << " ch" << channel;
    return text;
}

// A plain slider counts without implementing MidiMappable. applyMidiValue and endIdleGestures have
// a branch for each of these two kinds, so a further kind must be added there as well.
bool isMidiMappableControl (juce::Component* c)
{
    return dynamic_cast<MidiMappable*> (c) != nullptr || dynamic_cast<juce::Slider*> (c) != nullptr;
}

// The text becomes part of stored control paths, where ":" and "/" are separators, hence the
// removed characters. Renaming a control's class, or that of a component around it, changes the
// path, and links saved under the old name no longer find it.
juce::String controlClassText (const juce::Component& c)
{
    const char* mangled = typeid (c).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle (mangled, nullptr, nullptr, &status);
    juce::String name (status == 0 && demangled != nullptr ? demangled : mangled);
    // The demangler allocates its answer with malloc, so it is released with free, after the
    // String has taken its copy. Freeing null after a failed demangle does nothing.
    std::free (demangled);
    return name.removeCharacters (" .:/|");
}

namespace
{
constexpr int midiMapAccent = 5; // "accentMidiMap"
}

MidiMapOverlay::MidiMapOverlay (juce::Component& rootToCover) : root (rootToCover)
{
    setVisible (false);
    // The layer takes clicks itself, but only where hitTest agrees, so the rest of the window
    // keeps working in map mode.
    setInterceptsMouseClicks (true, false);
    setWantsKeyboardFocus (false);
    mappedIds.reserve (64);
    root.addComponentListener (this);
    wake = std::make_unique<platform::MessageWake> (
        [this]
        {
            timerCallback();
            updateTicking();
        });
    // Comes after the wake is made, since a missing or unready wake makes the timer run all the
    // time.
    updateTicking();
}

MidiMapOverlay::~MidiMapOverlay()
{
    // The wake goes first because its callback uses this object. Open gestures are ended while the
    // links are still there to say which controls are held; offerMidi reads the wake too, so no
    // more MIDI may be offered by now.
    wake.reset();
    stopTimer();
    root.removeComponentListener (this);
    endIdleGestures (true);
    picked = nullptr;
}

void MidiMapOverlay::componentMovedOrResized (juce::Component&, bool, bool resizedNow)
{
    // A move alone leaves the root's local bounds as they were, so only a resize needs work.
    if (resizedNow)
        setBounds (root.getLocalBounds());
}

bool MidiMapOverlay::offerMidi (const juce::MidiMessage& m) noexcept
{
    const int channel = m.getChannel();
    int id = 0;
    float value = 0.0f;
    const bool controller = m.isController();
    const bool noteOn = m.isNoteOn();
    if (controller)
    {
        id = midiMapIdForController (channel, m.getControllerNumber());
        value = m.getControllerValue() / 127.0f;
    }
    else if (noteOn || m.isNoteOff (true))
    {
        id = midiMapIdForNote (channel, m.getNoteNumber());
        value = noteOn ? m.getVelocity() / 127.0f : 0.0f;
    }
    else
        return false;

    // One try: while the message thread swaps the list in, this message counts as unlinked.
    bool linked = false;
    {
        const juce::SpinLock::ScopedTryLockType lock (idLock);
        if (lock.isLocked())
            for (auto mapped : mappedIds)
                if (mapped == id)
                {
                    linked = true;
                    break;
                }
    }
    if (!noteOn && !controller)
        return linked; // the release of a linked key goes no further
    // While a pick waits, unlinked controllers and note-ons are taken as well, since one of them
    // is to become the new link.
    if (!linked && !pickWaiting.load())
        return false;

    bool queued = false;
    {
        // The queue has no lock and allows one writer at a time, so offerMidi must not be called
        // from two threads at once.
        const auto scope = fifo.write (1);
        if (scope.blockSize1 > 0)
        {
            queue[(size_t)scope.startIndex1] = {id, value};
            queued = true;
        }
    } // the write is counted when the scope ends: only then may the message thread read it
    if (queued && wake != nullptr)
        wake->wake();
    // Also true when the queue was full: that value is dropped, but the message still counts as
    // taken.
    return true;
}

void MidiMapOverlay::status (const juce::String& text)
{
    if (onStatus)
        onStatus (text);
}

// The list is built before the lock is taken, and the old one is freed after it is released, so
// the lock covers just a swap and the MIDI thread seldom finds it held.
void MidiMapOverlay::publishMappedIds()
{
    std::vector<std::int32_t> ids;
    ids.reserve (links.size());
    for (const auto& l : links)
        ids.push_back (l.mapId);
    {
        const juce::SpinLock::ScopedLockType lock (idLock);
        std::swap (mappedIds, ids);
    }
}

void MidiMapOverlay::notifyLinksChanged()
{
    if (onLinksChanged)
        onLinksChanged (getLinksText());
    if (onChanged)
        onChanged();
}

juce::String MidiMapOverlay::getLinksText() const
{
    std::vector<MidiLinkEntry> entries;
    for (const auto& l : links)
        entries.push_back ({l.mapId, l.controlPath});
    return midiLinksText (entries);
}

// Replaces the links without calling notifyLinksChanged, so loading saved text does not report a
// change back to the owner.
void MidiMapOverlay::loadLinks (const juce::String& text)
{
    links.clear();
    for (const auto& entry : parseMidiLinksText (text))
        links.push_back ({entry.mapId, entry.controlPath, false, 0.0});
    publishMappedIds();
}

juce::String MidiMapOverlay::getLinkSummary() const
{
    if (links.empty())
        return "No MIDI links yet.";
    return juce::String ((int)links.size()) + (links.size() == 1 ? " control is" : " controls are") +
           " linked to MIDI.";
}

void MidiMapOverlay::clearLinks()
{
    // Must come before the clear: a gesture can be ended only through its link.
    endIdleGestures (true);
    links.clear();
    publishMappedIds();
    notifyLinksChanged();
    status ("Every MIDI link is gone.");
    repaint();
}

// Builds the path from the control up to the root, one "class:index" segment per level, where the
// index counts earlier siblings of the same class. The third Knob in the first Panel reads
// "Panel:0/Knob:2". The result is empty for null, for the root itself and for a component outside
// the root. Adding a sibling of the same class in front of a control shifts its index, and saved
// links then point at its neighbour.
juce::String MidiMapOverlay::getControlPath (juce::Component* control) const
{
    juce::String path;
    for (auto* c = control; c != nullptr && c != &root; c = c->getParentComponent())
    {
        auto* parent = c->getParentComponent();
        if (parent == nullptr)
            return {};
        const auto name = controlClassText (*c);
        int index = 0;
        for (auto* sibling : parent->getChildren())
        {
            if (sibling == c)
                break;
            if (controlClassText (*sibling) == name)
                ++index;
        }
        const auto segment = name + ":" + juce::String (index);
        path = path.isEmpty() ? segment : segment + "/" + path;
    }
    return control == &root ? juce::String() : path;
}

// Walks down from the root along the segments of getControlPath. Null means that a level is
// absent, the path is empty or the component found cannot be mapped; callers then skip the value
// and keep the link, so it works again once the control is back.
juce::Component* MidiMapOverlay::findControl (const juce::String& path) const
{
    juce::StringArray segments;
    segments.addTokens (path, "/", "");
    juce::Component* current = &root;
    for (const auto& segment : segments)
    {
        const int colon = segment.indexOfChar (':');
        const auto name = colon >= 0 ? segment.substring (0, colon) : segment;
        const auto indexText = colon >= 0 ? segment.substring (colon + 1) : segment;
        const int index = indexText.initialSectionContainingOnly ("0123456789").getIntValue();
        juce::Component* next = nullptr;
        int count = 0;
        // The count goes up only on a matching class name, which mirrors how getControlPath
        // numbers siblings.
        for (auto* child : current->getChildren())
            if (controlClassText (*child) == name && count++ == index)
            {
                next = child;
                break;
            }
        if (next == nullptr)
            return nullptr;
        current = next;
    }
    return current != &root && isMidiMappableControl (current) ? current : nullptr;
}

// Searches the tree depth first, skipping this layer and hidden branches. A mappable control ends
// its branch, so the parts inside it are not offered separately.
void MidiMapOverlay::collectLitControls (juce::Component& parent, std::vector<Lit>& out) const
{
    for (auto* child : parent.getChildren())
    {
        if (child == this || !child->isVisible())
            continue;
        if (isMidiMappableControl (child))
        {
            if (child->isShowing() && child->isEnabled() && child->getParentComponent()->isEnabled())
            {
                auto area = getLocalArea (child, child->getLocalBounds());
                // Clips the control to each parent up to the root, so one scrolled partly out of
                // view lights only where it can be seen. Remainders of 4 pixels or less either way
                // are dropped.
                for (auto* a = child->getParentComponent(); a != nullptr && a != &root; a = a->getParentComponent())
                    area = area.getIntersection (getLocalArea (a, a->getLocalBounds()));
                if (area.getWidth() > 4 && area.getHeight() > 4)
                    out.push_back ({child, area});
            }
            continue;
        }
        collectLitControls (*child, out);
    }
}

std::vector<MidiMapOverlay::Lit> MidiMapOverlay::findLitControls() const
{
    std::vector<Lit> out;
    collectLitControls (root, out);
    return out;
}

// Returning false lets the mouse through to the component underneath. The lit areas are worked out
// afresh on each call, so they follow layout changes.
bool MidiMapOverlay::hitTest (int x, int y)
{
    if (!mapMode)
        return false;
    for (const auto& lit : findLitControls())
        if (lit.area.contains (x, y))
            return true;
    return false;
}

// pickWaiting tells the MIDI thread to take the next message; picked stays on the message thread.
// Passing null cancels the pick.
void MidiMapOverlay::pickControl (juce::Component* control)
{
    picked = control;
    pickWaiting.exchange (control != nullptr);
    if (control != nullptr)
        status ("Now move a knob, fader, or key on your MIDI device.");
    repaint();
}

void MidiMapOverlay::mouseDown (const juce::MouseEvent& e)
{
    for (const auto& lit : findLitControls())
    {
        if (!lit.area.contains (e.getPosition()) || lit.control == nullptr)
            continue;
        const auto path = getControlPath (lit.control);
        if (e.mods.isPopupMenu())
        {
            const auto before = links.size();
            links.erase (std::remove_if (links.begin(), links.end(),
                                         [&path] (const MidiLink& l) { return l.controlPath == path; }),
                         links.end());
            // A right-click on a control without a link changes nothing, so nobody is notified.
            if (links.size() != before)
            {
                publishMappedIds();
                notifyLinksChanged();
                status ("Unlinked that control.");
            }
            repaint();
        }
        else
            pickControl (lit.control);
        return;
    }
}

void MidiMapOverlay::paint (juce::Graphics& g)
{
    if (!mapMode)
        return;
    const auto accent = Accents::get (midiMapAccent);
    for (const auto& lit : findLitControls())
    {
        const auto path = getControlPath (lit.control);
        const bool isPicked = lit.control != nullptr && lit.control.getComponent() == picked.getComponent();
        const MidiLink* link = nullptr;
        for (const auto& l : links)
            if (l.controlPath == path)
            {
                link = &l;
                break;
            }
        const auto& a = lit.area;
        const juce::Rectangle<float> frame ((float)a.getX() + 0.5f, (float)a.getY() + 0.5f,
                                            (float)std::max (a.getWidth() - 1, 0),
                                            (float)std::max (a.getHeight() - 1, 0));
        const float alpha = isPicked ? 0.32f : link != nullptr ? 0.26f : 0.12f;
        g.setColour (accent.withAlpha ((juce::uint8)juce::roundToInt (alpha * 255.0f)));
        g.fillRoundedRectangle (frame, 4.0f);
        juce::Colour outline = accent.withAlpha ((juce::uint8)191);
        if (isPicked)
        {
            // Moves a channel two sevenths of the way to white: 100 becomes 145.
            auto toWhite = [] (juce::uint8 c) { return (juce::uint8) (255 - (int)((255 - c) * 0.71428573f)); };
            outline = juce::Colour (toWhite (accent.getRed()), toWhite (accent.getGreen()), toWhite (accent.getBlue()),
                                    accent.getAlpha());
        }
        else if (link != nullptr)
            outline = accent.withAlpha ((juce::uint8)255);
        g.setColour (outline);
        g.drawRoundedRectangle (frame, 4.0f, isPicked ? 2.4f : link != nullptr ? 1.6f : 1.1f);
        if (link != nullptr)
        {
            const auto label = midiLinkLabel (link->mapId);
            const juce::Font font (10.5f);
            const juce::Rectangle<float> box ((float)a.getX(), (float)a.getY(),
                                              std::ceil (font.getStringWidthFloat (label)) + 8.0f, 13.0f);
            g.setColour (juce::Colour (0xff0c0c0c));
            g.fillRoundedRectangle (box, 3.0f);
            g.setColour (accent);
            g.setFont (font);
            g.drawText (label, box, juce::Justification::centred);
        }
    }
}

void MidiMapOverlay::setMapMode (bool on)
{
    if (on == mapMode)
        return;
    mapMode = on;
    // A pick left open would go on taking MIDI, so switching the mode either way drops it.
    picked = nullptr;
    pickWaiting.exchange (false);
    setVisible (on);
    if (on)
    {
        toFront (false);
        status ("Map: click a lit knob or slider, then move a knob, fader, or key on your MIDI device. Right-click a "
                "lit control to unlink it.");
    }
    else
        status ("Map off. " + getLinkSummary());
    updateTicking();
    repaint();
}

// Runs the tick at about 30 per second while it is wanted. An open gesture needs it even outside
// map mode, because the end of a gesture is found by time passing and not by a message.
void MidiMapOverlay::updateTicking()
{
    const bool gestureOpen = std::any_of (links.begin(), links.end(), [] (const MidiLink& l) { return l.gestureOpen; });
    // Without a wake the tick is the only way queued MIDI gets here.
    const bool wanted = mapMode || gestureOpen || wake == nullptr || !wake->isReady();
    if (wanted && !isTimerRunning())
        startTimer (33);
    else if (!wanted && isTimerRunning())
        stopTimer();
}

void MidiMapOverlay::timerCallback()
{
    bool linkedNow = false;
    const int ready = fifo.getNumReady();
    if (ready > 0)
    {
        // The waiting events may wrap round the end of the array, so they come as two blocks: 4
        // events starting at index 510 of 512 are read as 510 and 511, then 0 and 1. Reading both
        // in turn keeps the order of arrival.
        const auto scope = fifo.read (ready);
        const auto before = links.size();
        juce::ignoreUnused (before);
        for (int i = 0; i < scope.blockSize1; ++i)
        {
            // A pick that was waiting before the call and is not after it means that this event
            // made a link.
            const bool waiting = pickWaiting.load() && picked != nullptr;
            linkPickedControl (queue[(size_t)(scope.startIndex1 + i)]);
            linkedNow = linkedNow || (waiting && !pickWaiting.load());
        }
        for (int i = 0; i < scope.blockSize2; ++i)
        {
            const bool waiting = pickWaiting.load() && picked != nullptr;
            linkPickedControl (queue[(size_t)(scope.startIndex2 + i)]);
            linkedNow = linkedNow || (waiting && !pickWaiting.load());
        }
    }
    endIdleGestures (false);
    // A new link shows at once; otherwise every third tick, about ten times a second, redraws the
    // frames so that they follow controls that moved or changed.
    if (mapMode && (linkedNow || ++ticks % 3 == 0))
        repaint();
    updateTicking();
}

// With a pick waiting, the event becomes its link and its value is not applied. Without one, it
// drives the links that carry its id.
void MidiMapOverlay::linkPickedControl (const MidiMapEvent& e)
{
    if (pickWaiting.load() && picked != nullptr)
    {
        const auto path = getControlPath (picked);
        // The control is no longer under the root; the pick stays open.
        if (path.isEmpty())
            return;
        // The links removed next may hold open gestures, and those could not be ended afterwards.
        endIdleGestures (true);
        // Clears both the control's former link and other users of this id, so a new link pairs
        // one control with one controller or note.
        links.erase (std::remove_if (links.begin(), links.end(),
                                     [&] (const MidiLink& l) { return l.controlPath == path || l.mapId == e.mapId; }),
                     links.end());
        links.push_back ({e.mapId, path, false, 0.0});
        publishMappedIds();
        notifyLinksChanged();
        // Cleared after the new id is published, so the MIDI thread goes straight from "take
        // anything" to "this id is linked".
        pickWaiting.exchange (false);
        picked = nullptr;
        status ("Linked " + midiLinkLabel (e.mapId) +
                ". Click another lit control to link more, or click Map to finish.");
        return;
    }
    const bool note = isNoteMapId (e.mapId);
    // Notes act on the press; a release must not switch the control back.
    if (note && e.value <= 0.0f)
        return;
    for (auto& link : links)
        if (link.mapId == e.mapId)
            applyMidiValue (link, e.value, note);
}

// The first value opens a gesture and later ones extend it, so a knob sweep counts as one change.
// endIdleGestures closes it.
void MidiMapOverlay::applyMidiValue (MidiLink& link, float value, bool note)
{
    auto* control = findControl (link.controlPath);
    if (control == nullptr)
        return;
    if (auto* mappable = dynamic_cast<MidiMappable*> (control))
    {
        if (!link.gestureOpen)
        {
            mappable->beginMidiChange();
            link.gestureOpen = true;
        }
        // A controller sets the value directly, while a note flips between the ends: 0.3 goes to 1
        // and 0.5 goes to 0.
        mappable->setMidiValue (note ? (mappable->getMidiValue() < 0.5f ? 1.0f : 0.0f) : value);
    }
    else if (auto* slider = dynamic_cast<juce::Slider*> (control))
    {
        if (!link.gestureOpen)
        {
            slider->startedDragging();
            link.gestureOpen = true;
        }
        // Works on the slider's length and not its value, so a skewed slider follows the knob as
        // it would follow the mouse.
        double proportion = note ? (slider->valueToProportionOfLength (slider->getValue()) < 0.5 ? 1.0 : 0.0) : value;
        proportion = juce::jlimit (0.0, 1.0, proportion);
        slider->setValue (slider->proportionOfLengthToValue (proportion), juce::sendNotificationSync);
    }
    link.lastValueMs = juce::Time::getMillisecondCounterHiRes();
}

// Ends the gestures that have had no value for 350 ms, or all open ones when forced.
void MidiMapOverlay::endIdleGestures (bool force)
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    for (auto& link : links)
    {
        if (!link.gestureOpen || (!force && now - link.lastValueMs < 350.0))
            continue;
        // The flag is cleared even if the control has gone; both casts then give null and there is
        // nothing left to call.
        link.gestureOpen = false;
        auto* control = findControl (link.controlPath);
        if (auto* mappable = dynamic_cast<MidiMappable*> (control))
            mappable->endMidiChange();
        else if (auto* slider = dynamic_cast<juce::Slider*> (control))
            slider->stoppedDragging();
    }
}
