#pragma once

// A control that a MIDI controller can drive. The MIDI map brackets a burst of
// values with begin and end, exactly as the control's own mouse gesture does.
class MidiMappable
{
public:
    virtual ~MidiMappable() = default;

    // The current value as a proportion 0..1 of the control's range.
    virtual float getMidiValue() = 0;
    virtual void beginMidiChange() = 0;
    // Behaves as a user change: clamped, mapped, snapped, shown and reported.
    virtual void setMidiValue (float proportion) = 0;
    virtual void endMidiChange() = 0;
};
