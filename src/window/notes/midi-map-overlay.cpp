/*
 * Lays a layer over the root component that links MIDI controls to on-screen ones and moves linked
 * controls when MIDI arrives. timerCallback() drains the map's queue into linkPickedControl(),
 * which either links the picked control or passes the value to applyMidiValue(). Links name a
 * control by its path from the root; getControlPath() writes that path and findControl() reads it,
 * so the two must agree on class text and on how siblings are counted. A control moved by MIDI has
 * an open gesture until endIdleGestures() closes it.
 */
#include "window/notes/midi-map-overlay.h"

#include "ui/accent-colours.h"

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

bool isMidiMappableControl (juce::Component* c)
{
    return dynamic_cast<MidiMappable*> (c) != nullptr || dynamic_cast<juce::Slider*> (c) != nullptr;
}

// Strips the characters that have a meaning in a control path, so "juce::Slider" becomes
// "juceSlider" and the ":" and "/" in a path are separators alone. If demangling fails, the
// mangled name serves instead. __cxa_demangle allocates its result, hence the free, which accepts
// null.
juce::String controlClassText (const juce::Component& c)
{
    const char* mangled = typeid (c).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle (mangled, nullptr, nullptr, &status);
    juce::String name (status == 0 && demangled != nullptr ? demangled : mangled);
    std::free (demangled);
    return name.removeCharacters (" .:/|");
}

namespace
{
constexpr int midiMapAccent = 5; // "accentMidiMap"
}

MidiMapOverlay::MidiMapOverlay (juce::Component& rootToCover, MidiMap& mapToShow) : root (rootToCover), map (mapToShow)
{
    setVisible (false);
    setInterceptsMouseClicks (true, false);
    setWantsKeyboardFocus (false);
    root.addComponentListener (this);
    map.onQueued = [this]
    {
        timerCallback();
        updateTicking();
    };
    updateTicking();
}

MidiMapOverlay::~MidiMapOverlay()
{
    // The hook goes first, since it captures this. Gestures end while the root is still there to
    // search, so the root and the map must both outlive the overlay.
    map.onQueued = nullptr;
    stopTimer();
    root.removeComponentListener (this);
    endIdleGestures (true);
    picked = nullptr;
}

void MidiMapOverlay::componentMovedOrResized (juce::Component&, bool, bool resizedNow)
{
    if (resizedNow)
        setBounds (root.getLocalBounds());
}

void MidiMapOverlay::status (const juce::String& text)
{
    if (onStatus)
        onStatus (text, StatusKind::news);
}

void MidiMapOverlay::clearLinks()
{
    endIdleGestures (true);
    map.clearLinks();
    status ("Every MIDI link is gone.");
    repaint();
}

// Walks from the control up to the root, putting a "class:index" segment in front at each level,
// where the index counts earlier siblings of the same class text. The second slider in a first
// Panel gives "Panel:0/juceSlider:1". The result is empty for null, for the root and for a control
// outside it. Reordering or inserting siblings of one class renumbers them, so stored links then
// name other controls.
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

// Follows the segments down from the root. A stale path gives null where a level has no match, or
// where it ends on something MIDI can't drive; an empty path stays at the root and gives null too.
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
        // count advances on a name match alone, as && stops at the first false test: for
        // "juceSlider:1" the first slider compares 0 with 1 and the second one is taken.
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
                // Cuts the area down to what the ancestors show, so a control scrolled half out of
                // view is lit on its visible half; what is left must be over 4 pixels both ways.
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

// Claims just the lit areas, so clicks elsewhere reach the components underneath while map mode is
// on.
bool MidiMapOverlay::hitTest (int x, int y)
{
    if (!mapMode)
        return false;
    for (const auto& lit : findLitControls())
        if (lit.area.contains (x, y))
            return true;
    return false;
}

void MidiMapOverlay::pickControl (juce::Component* control)
{
    picked = control;
    map.setPickWaiting (control != nullptr);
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
            if (map.unlink (path))
                status ("Unlinked that control.");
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
        for (const auto& l : map.getLinks())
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
            // Keeps about 71 percent of a channel's distance from white: 55 is 200 away, 142
            // remains, and the result is 113.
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
    // A pick does not outlast a change of mode, otherwise the next MIDI event would link a control
    // chosen earlier.
    picked = nullptr;
    map.setPickWaiting (false);
    setVisible (on);
    if (on)
    {
        toFront (false);
        status ("Map: click a lit knob or slider, then move a knob, fader, or key on your MIDI device. Right-click a "
                "lit control to unlink it.");
    }
    else
        status ("Map off. " + map.getLinkSummary());
    updateTicking();
    repaint();
}

// Call after map mode or the gesture list changes. An open gesture needs the tick because its end
// depends on time passing, with no event to announce it.
void MidiMapOverlay::updateTicking()
{
    // Without a wake the tick is the only way queued MIDI gets here.
    const bool wanted = mapMode || !gestures.empty() || !map.canWake();
    if (wanted && !isTimerRunning())
        startTimer (33);
    else if (!wanted && isTimerRunning())
        stopTimer();
}

void MidiMapOverlay::timerCallback()
{
    bool linkedNow = false;
    map.takeQueued (
        [this, &linkedNow] (const MidiMapEvent& event)
        {
            const bool waiting = map.isPickWaiting() && picked != nullptr;
            linkPickedControl (event);
            linkedNow = linkedNow || (waiting && !map.isPickWaiting());
        });
    endIdleGestures (false);
    // A new link is painted at once. Otherwise one tick in three repaints, about 99 ms apart at
    // the 33 ms interval, so the lit areas follow controls that move, hide or appear.
    if (mapMode && (linkedNow || ++ticks % 3 == 0))
        repaint();
    updateTicking();
}

void MidiMapOverlay::linkPickedControl (const MidiMapEvent& e)
{
    if (map.isPickWaiting() && picked != nullptr)
    {
        const auto path = getControlPath (picked);
        if (path.isEmpty())
            return;
        endIdleGestures (true);
        map.link (e.mapId, path);
        map.setPickWaiting (false);
        picked = nullptr;
        status ("Linked " + midiLinkLabel (e.mapId) +
                ". Click another lit control to link more, or click Map to finish.");
        return;
    }
    // A note acts as a toggle on its press. Letting its release through would flip the control
    // straight back.
    const bool note = isNoteMapId (e.mapId);
    if (note && e.value <= 0.0f)
        return;
    for (const auto& link : map.getLinks())
        if (link.mapId == e.mapId)
            applyMidiValue (link.controlPath, e.value, note);
}

// Sets one control from a MIDI value taken as a proportion of its range: 0.25 on an unskewed 0 to
// 200 slider sets 50. A note ignores its strength and flips the control, to full from below half
// and to zero otherwise. A path that finds nothing opens no gesture.
void MidiMapOverlay::applyMidiValue (const juce::String& controlPath, float value, bool note)
{
    auto* control = findControl (controlPath);
    if (control == nullptr)
        return;
    // The gesture is noted before the control hears of the value, whatever the control does then.
    const auto now = juce::Time::getMillisecondCounterHiRes();
    auto gesture = std::find_if (gestures.begin(), gestures.end(),
                                 [&controlPath] (const Gesture& g) { return g.controlPath == controlPath; });
    const bool begins = gesture == gestures.end();
    if (begins)
        gestures.push_back ({controlPath, now});
    else
        gesture->lastValueMs = now;
    if (auto* mappable = dynamic_cast<MidiMappable*> (control))
    {
        if (begins)
            mappable->beginMidiChange();
        mappable->setMidiValue (note ? (mappable->getMidiValue() < 0.5f ? 1.0f : 0.0f) : value);
    }
    else if (auto* slider = dynamic_cast<juce::Slider*> (control))
    {
        if (begins)
            slider->startedDragging();
        double proportion = note ? (slider->valueToProportionOfLength (slider->getValue()) < 0.5 ? 1.0 : 0.0) : value;
        proportion = juce::jlimit (0.0, 1.0, proportion);
        slider->setValue (slider->proportionOfLengthToValue (proportion), juce::sendNotificationSync);
    }
}

// Closes the gestures whose last value is at least 350 ms old, or the whole list when forced. With
// a last value at 1000 ms, a call at 1340 leaves the gesture open and one at 1350 ends it.
void MidiMapOverlay::endIdleGestures (bool force)
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    // Taken out of the list before the controls hear of it, so nothing they do then meets the walk.
    std::vector<juce::String> ended;
    gestures.erase (std::remove_if (gestures.begin(), gestures.end(),
                                    [&] (const Gesture& g)
                                    {
                                        if (!force && now - g.lastValueMs < 350.0)
                                            return false;
                                        ended.push_back (g.controlPath);
                                        return true;
                                    }),
                    gestures.end());
    for (const auto& path : ended)
    {
        // A control that has gone since gives null, both casts fail and its gesture is simply
        // dropped.
        auto* control = findControl (path);
        if (auto* mappable = dynamic_cast<MidiMappable*> (control))
            mappable->endMidiChange();
        else if (auto* slider = dynamic_cast<juce::Slider*> (control))
            slider->stoppedDragging();
    }
}
