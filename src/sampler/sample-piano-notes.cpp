// The Sampler's model side of the voices: the sound it publishes for the player, the keys, the
// pedal and the arpeggiator's switch as commands, and the notes told to the window.
#include "sampler/sample-piano.h"

#include "keys/chord-mapper.h"

// A key's or a roll note's command, its velocity held to 0..1.
static SamplerCommand noteCommand (SamplerCommand::Kind kind, int note, float velocity) noexcept
{
    SamplerCommand c;
    c.kind = kind;
    c.note = note;
    c.velocity = juce::jlimit (0.0f, 1.0f, velocity);
    return c;
}

SamplePiano::SamplePiano()
{
    for (int id = 0; id < numKnobs; ++id)
    {
        const auto range = controlRange (id);
        controlValues[(size_t)id] = juce::jlimit (range.minimum, range.maximum, range.defaultValue);
    }
    // Publishing here gives the player a sound with settings before any sample is loaded.
    publishSound();
}

// Resetting self makes the weak references held by preparing jobs fail to lock, so a result that
// arrives later is dropped.
SamplePiano::~SamplePiano()
{
    stopTimer();
    self.reset();
    closeFiles();
}

// The source points into buffers it doesn't own; the members keep them alive, so use it before
// another sample is installed.
SampleSource SamplePiano::sourceNow() const noexcept
{
    SamplerSound sound;
    sound.sample = sample;
    sound.copies = decimated;
    sound.rate = sampleRate;
    return sound.source();
}

// The player gets a snapshot of the sample and settings, so a change to either is heard only after
// another call.
void SamplePiano::publishSound()
{
    auto sound = std::make_unique<SamplerSound>();
    sound->sample = sample;
    sound->copies = decimated;
    sound->rate = sampleRate;
    sound->settings = settings;
    player.publish (std::move (sound));
    // The sound the player lets go is freed on the next ticks.
    collectTicks = 10;
    // A running timer is left alone, because starting it again would restart its interval and
    // frequent publishing could hold off the ticks.
    if (!isTimerRunning())
        startTimer (33);
}

// Ten ticks of 33 ms keep it going for about a third of a second after the last publish, or for as
// long as the arpeggiator is on.
void SamplePiano::timerCallback()
{
    deliverNoteEvents();
    if (collectTicks > 0)
        --collectTicks;
    if (collectTicks == 0 && !arpOn)
        stopTimer();
}

// Buffer, copies and rate belong together and are all set before the one publish, so the player
// never gets a mixed set.
void SamplePiano::installSample (SharedAudioBuffer buffer, DecimatedCopies copies, double rate)
{
    sample = std::move (buffer);
    decimated = std::move (copies);
    sampleRate = rate;
    publishSound();
}

bool SamplePiano::hasSample()
{
    return sourceNow().playable();
}

void SamplePiano::reportKey (int note, float velocity, bool on)
{
    if (onNoteEvent)
        onNoteEvent (note, velocity, on);
}

void SamplePiano::deliverNoteEvents()
{
    player.collect();
    SampleNoteEvent e;
    // The queue is emptied even when no one listens, so old notes don't pile up.
    while (windowNotes.pop (e))
        if (onNoteEvent)
            onNoteEvent (e.note, e.velocity, e.on);
}

// With a chord mapper one key may stop and start several notes, up to the eight the arrays hold.
// Releases go first, so a note in both lists ends up pressed.
void SamplePiano::noteOn (int note, float velocity)
{
    if (note > 127)
        return;
    if (auto* mapper = chordMapper)
    {
        int start[8], stop[8], stopCount = 0;
        const int n = mapper->noteOn (note, start, stop, &stopCount);
        for (int i = 0; i < std::min (stopCount, 8); ++i)
            releaseKey (stop[i]);
        for (int i = 0; i < std::min (n, 8); ++i)
            pressKey (start[i], velocity);
        return;
    }
    pressKey (note, velocity);
}

void SamplePiano::noteOff (int note)
{
    if (note >= 128)
        return;
    if (auto* mapper = chordMapper)
    {
        int out[8];
        const int n = std::min (8, mapper->noteOff (note, out));
        for (int i = 0; i < n; ++i)
            releaseKey (out[i]);
        return;
    }
    releaseKey (note);
}

void SamplePiano::pressKey (int note, float velocity)
{
    if (note < 0 || note > 127)
        return;
    const auto c = noteCommand (SamplerCommand::keyDown, note, velocity);
    push (c);
    const bool byArp = player.arpTakesKeys.load();
    // Shown lit at once; the audio thread's next block confirms it.
    if (!byArp)
        player.showLit (note, true);
    // When the arpeggiator takes the keys and the roll records its notes, the held key isn't
    // reported itself.
    if (!(byArp && player.rollRecordsArp.load()))
        reportKey (note, c.velocity, true);
}

void SamplePiano::releaseKey (int note)
{
    if (note < 0 || note > 127)
        return;
    push (noteCommand (SamplerCommand::keyUp, note, 0.0f));
    player.showLit (note, false);
    if (!(player.arpTakesKeys.load() && player.rollRecordsArp.load()))
        reportKey (note, 0.0f, false);
}

void SamplePiano::setSustain (bool down)
{
    SamplerCommand c;
    c.kind = SamplerCommand::pedal;
    c.on = down;
    push (c);
}

// Being on with neither keys nor roll counts as off for the timer, which then stops itself on a
// later tick.
void SamplePiano::setArpeggiator (bool on, int pattern, int rate, int octaves, float gate, bool keys, bool roll)
{
    SamplerCommand c;
    c.kind = SamplerCommand::arpeggiator;
    c.on = on;
    c.pattern = pattern;
    c.rate = rate;
    c.octaves = octaves;
    c.gate = gate;
    c.keys = keys;
    c.roll = roll;
    player.arpTakesKeys.store (on && keys);
    arpOn = on && (keys || roll);
    push (c);
    // The arpeggiator's notes reach the window on the timer while it runs.
    if (arpOn && !isTimerRunning())
        startTimer (33);
}
