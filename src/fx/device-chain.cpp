/*
 * Holds the rules of a fixed chain of effect devices and runs that chain, live block by block or
 * offline over a whole sound. A table with one row per device answers whether it is active, how
 * its settings are copied and how it is switched off, and both routes ask that table what to run.
 * Live, allocateFor makes the missing units under a lock and shows them through the runnable mask,
 * which process reads before it touches a unit; prepare has to come first, since it sets the rate.
 * Offline, stagesBetween turns the active devices into stages, which are either run to the end at
 * once or handed to a pipeline that fills its target as it goes.
 */
#include "fx/device-chain.h"

#include <algorithm>

namespace
{
// The chain, device by device in its order: when a device does anything, which parts of the
// settings are its own, and what switches it off (its values kept).
struct DeviceRules
{
    ChainDevice device;
    // Can ask for more than the main switch: an EQ with eq.on set but every band off is not
    // active, so it gets neither a live run nor an offline stage.
    bool (*active) (const DeviceSettings&) noexcept;
    void (*copy) (const DeviceSettings& from, DeviceSettings& to) noexcept;
    // Has to clear each switch that active looks at, or the device would go on running after it
    // was switched off.
    void (*switchOff) (DeviceSettings&) noexcept;
    // Can differ from active: with only the de-esser on, the dynamics device is active and runs,
    // yet this returns false because it reads compOn alone.
    bool (*mainSwitch) (const DeviceSettings&) noexcept; // what the device's own button shows
};

// clang-format off
const DeviceRules rules[chainDeviceCount] = {
    {ChainDevice::arp,
     [] (const DeviceSettings& s) noexcept { return s.arp.on; },
     [] (const DeviceSettings& f, DeviceSettings& t) noexcept { t.arp = f.arp; },
     [] (DeviceSettings& s) noexcept { s.arp.on = false; },
     [] (const DeviceSettings& s) noexcept { return s.arp.on; }},
    {ChainDevice::eq,
     [] (const DeviceSettings& s) noexcept
     { return s.eq.on && std::any_of (std::begin (s.eq.bands), std::end (s.eq.bands), [] (const EqBand& b) { return b.on; }); },
     [] (const DeviceSettings& f, DeviceSettings& t) noexcept { t.eq = f.eq; },
     [] (DeviceSettings& s) noexcept { s.eq.on = false; },
     [] (const DeviceSettings& s) noexcept { return s.eq.on; }},
    {ChainDevice::drive,
     [] (const DeviceSettings& s) noexcept
     { return DriveColorUnit::driveActive (s.drive) || DriveColorUnit::colorActive (s.drive.color); },
     [] (const DeviceSettings& f, DeviceSettings& t) noexcept { t.drive = f.drive; },
     [] (DeviceSettings& s) noexcept
     {
         // The device is active through either the drive or its colour part, so clearing driveOn
         // alone could leave an amp, tape, exciter or crush stage running.
         auto& c = s.drive.color;
         s.drive.driveOn = c.ampOn = c.tapeOn = c.exciterOn = c.crushOn = false;
     },
     [] (const DeviceSettings& s) noexcept { return s.drive.driveOn; }},
    {ChainDevice::dynamics,
     [] (const DeviceSettings& s) noexcept { return s.comp.compOn || s.deEss.deEssOn; },
     [] (const DeviceSettings& f, DeviceSettings& t) noexcept { t.comp = f.comp; t.deEss = f.deEss; },
     [] (DeviceSettings& s) noexcept { s.comp.compOn = s.deEss.deEssOn = false; },
     [] (const DeviceSettings& s) noexcept { return s.comp.compOn; }},
    {ChainDevice::fx,
     [] (const DeviceSettings& s) noexcept { return isFxActive (s.fx); },
     [] (const DeviceSettings& f, DeviceSettings& t) noexcept { t.fx = f.fx; t.fxShown = f.fxShown; },
     [] (DeviceSettings& s) noexcept
     { s.fx.on = s.fx.reverb.on = s.fx.delay.on = s.fx.chorus.on = s.fx.harmonizer.on = false; },
     [] (const DeviceSettings& s) noexcept { return s.fx.anySlotOn(); }},
    {ChainDevice::glitch,
     [] (const DeviceSettings& s) noexcept
     { return s.glitch.glitchOn && s.glitch.glitchKind >= 1 && s.glitch.glitchKind <= 4; },
     [] (const DeviceSettings& f, DeviceSettings& t) noexcept { t.glitch = f.glitch; },
     [] (DeviceSettings& s) noexcept { s.glitch.glitchOn = false; },
     [] (const DeviceSettings& s) noexcept { return s.glitch.glitchOn; }},
    {ChainDevice::limiter,
     [] (const DeviceSettings& s) noexcept { return s.limiter.limitOn; },
     [] (const DeviceSettings& f, DeviceSettings& t) noexcept { t.limiter = f.limiter; },
     [] (DeviceSettings& s) noexcept { s.limiter.limitOn = false; },
     [] (const DeviceSettings& s) noexcept { return s.limiter.limitOn; }},
};
// clang-format on

const DeviceRules& rulesOf (ChainDevice device) noexcept
{
    // The row is found by position and its device member is not compared, so the table must stand
    // in the order of the enum's values. A row moved or inserted elsewhere would give one device
    // the rules of another.
    return rules[(int)device];
}
} // namespace

bool isDeviceActive (const DeviceSettings& s, ChainDevice device) noexcept
{
    return rulesOf (device).active (s);
}

DeviceMask activeDevices (const DeviceSettings& s) noexcept
{
    // One bit per active device: with only the EQ and the limiter active, the result is deviceBit
    // (eq) | deviceBit (limiter), and with nothing active it is 0.
    DeviceMask mask = 0;
    for (const auto device : chainOrder)
        if (isDeviceActive (s, device))
            mask |= deviceBit (device);
    return mask;
}

void copyDeviceSettings (ChainDevice device, const DeviceSettings& from, DeviceSettings& to) noexcept
{
    rulesOf (device).copy (from, to);
}

void switchDeviceOff (ChainDevice device, DeviceSettings& s) noexcept
{
    rulesOf (device).switchOff (s);
}

bool isDeviceOn (const DeviceSettings& s, ChainDevice device) noexcept
{
    return rulesOf (device).mainSwitch (s);
}

// ---- live

namespace
{
// The devices whose units are made on first use; the others are small and always there.
constexpr DeviceMask madeOnUse =
    deviceBit (ChainDevice::arp) | deviceBit (ChainDevice::fx) | deviceBit (ChainDevice::glitch);
} // namespace

// The runnable mask starts with the EQ, drive, dynamics and limiter. The bits of the arpeggio, FX
// and glitch are missing until allocateUnits has prepared them, and fx is a null pointer until
// then.
LiveDeviceChain::LiveDeviceChain (ArpForm arp, bool sliceReverse)
    : arpForm (arp), drive (std::make_unique<DriveColorUnit>()), runnable (allDevices & ~madeOnUse)
{
    glitch.liveBus = sliceReverse;
}

void LiveDeviceChain::prepare (double newRate)
{
    // Keeps an allocateFor on another thread from preparing a unit at the old rate while this
    // changes it.
    const std::lock_guard<std::mutex> hold (prepareLock);
    rate = effectiveRate (newRate);
    drive->prepare (rate);
    drive->prepared = true;
    dynamics.prepare (rate);
    limiter.prepare (rate);
    // Only units made earlier are prepared again. The others wait for allocateFor, which then uses
    // the rate stored above.
    allocateUnits (runnable.load() & madeOnUse);
    // Masked with runnable because reset follows the fx pointer without a null check.
    reset (allDevices & runnable.load());
    resetRequests.store (0);
    // With no device counted as active before, the next block treats each active one as newly
    // switched on and clears it.
    wasActive = 0;
    clearReadings();
}

void LiveDeviceChain::allocateFor (const DeviceSettings& settings)
{
    // Works from active devices rather than switches, so a glitch that is on with glitchKind 0
    // asks for no memory.
    allocateFor (activeDevices (settings));
}

void LiveDeviceChain::allocateFor (DeviceMask devices)
{
    // The other two forms never run arpGate in process, so preparing it would only use up memory.
    if (arpForm != ArpForm::gate)
        devices &= ~deviceBit (ChainDevice::arp);
    // Taken before runnable is read: two threads that both found the FX missing could otherwise
    // prepare it twice, the second time while the audio thread was already using it.
    const std::lock_guard<std::mutex> hold (prepareLock);
    // Asked for the EQ and the FX with only the small devices runnable, madeOnUse drops the EQ and
    // the FX bit alone remains. Asked again later, the result is 0 and nothing is touched.
    const DeviceMask missing = devices & madeOnUse & ~runnable.load();
    if (missing == 0)
        return;
    // The audio thread does not touch these units until the store below shows them.
    allocateUnits (missing);
    // The release pairs with the acquire load in process: once the audio thread sees the bit, it
    // also sees the finished buffers behind it. Shown any earlier, process could follow a null or
    // half-prepared fx.
    runnable.fetch_or (missing, std::memory_order_release);
}

// Under prepareLock; each unit made or remade at the chain's rate, cleared.
void LiveDeviceChain::allocateUnits (DeviceMask devices)
{
    if ((devices & deviceBit (ChainDevice::arp)) != 0)
        arpGate.prepare (rate);
    if ((devices & deviceBit (ChainDevice::fx)) != 0)
    {
        // An existing unit is prepared again in place and not replaced, so a pointer handed out by
        // getFx keeps pointing at the same object.
        if (fx == nullptr)
            fx = std::make_unique<FxUnit>();
        fx->prepare (rate);
    }
    if ((devices & deviceBit (ChainDevice::glitch)) != 0)
        glitch.prepare (rate);
}

// Audio thread, or prepare.
void LiveDeviceChain::reset (DeviceMask devices) noexcept
{
    const auto has = [devices] (ChainDevice d) { return (devices & deviceBit (d)) != 0; };
    if (has (ChainDevice::arp) && arpForm == ArpForm::gate)
        arpGate.reset();
    if (has (ChainDevice::eq))
        eq.reset();
    if (has (ChainDevice::drive))
        drive->reset();
    if (has (ChainDevice::dynamics))
        dynamics.reset();
    // No null check here: callers must pass only devices that are in runnable.
    if (has (ChainDevice::fx))
        fx->reset();
    if (has (ChainDevice::glitch))
        glitch.reset();
    if (has (ChainDevice::limiter))
        limiter.reset();
}

void LiveDeviceChain::clearReadings() noexcept
{
    compReading.store (0.0f);
    deEssReading.store (0.0f);
    limiterReading.store (0.0f);
    glitch.gateInputPeak.store (0.0f);
    glitch.gateReduction.store (0.0f);
}

// Audio thread.
void LiveDeviceChain::process (juce::AudioBuffer<float>& b, int start, int n, const DeviceSettings& s,
                               double tempo) noexcept
{
    // A device whose units are not made yet stays off; it starts cleared once they are.
    const DeviceMask made = runnable.load (std::memory_order_acquire);
    // Dropping devices that are not made keeps a null fx from being called when the settings
    // arrive ahead of the allocation.
    DeviceMask active = activeDevices (s) & made;
    if (arpForm != ArpForm::gate)
        active &= ~deviceBit (ChainDevice::arp);
    // A device switched on starts from silence, as an offline unit does; an asked reset
    // clears only the devices it names.
    const DeviceMask cleared = (resetRequests.exchange (0) | (active & ~wasActive)) & made;
    // If the EQ was active in the last block and the limiter has just been switched on, only the
    // limiter's bit is set here and the EQ keeps its filter state. The exchange takes and empties
    // the requests in one step, so one posted at the same moment is either seen now or left for
    // the next block.
    if (cleared != 0)
        reset (cleared);
    wasActive = active;
    const auto on = [active] (ChainDevice d) { return (active & deviceBit (d)) != 0; };

    // Comes after the clearing, so an empty block still carries out the requested resets and
    // updates wasActive, while the read-outs keep their last values.
    if (n < 1 || b.getNumChannels() < 1)
        return;
    for (const auto device : chainOrder)
        switch (device)
        {
        case ChainDevice::arp:
            if (on (device))
                ArpGateUnit::process (arpGate, b, start, n, s.arp, tempo);
            break;
        case ChainDevice::eq:
            if (on (device))
                eq.process (b, start, n, s.eq, rate);
            break;
        case ChainDevice::drive:
            if (on (device))
                drive->process (b, start, n, s.drive);
            break;
        case ChainDevice::dynamics:
            compReading.store (on (device) ? dynamics.process (b, start, n, s.comp, s.deEss) : 0.0f);
            // Read after the line above has run dynamics.process for this block. With only the
            // compressor on, the device is active but this reading stays 0.
            deEssReading.store (on (device) && s.deEss.deEssOn ? dynamics.deEssMeter : 0.0f);
            break;
        case ChainDevice::fx:
            if (on (device))
                fx->process (b, start, n, s.fx, tempo);
            break;
        case ChainDevice::glitch:
            // Off, the glitch only clears its read-outs.
            GlitchUnit::process (glitch, b, start, n, on (device) ? s.glitch : GlitchSettings{}, tempo);
            break;
        case ChainDevice::limiter:
            limiterReading.store (on (device) ? limiter.process (b, start, n, s.limiter) : 0.0f);
            break;
        }
}

// ---- offline

namespace
{
// The stages of the devices from `from` to `to` (in chain order), leaving out the arpeggio
// of a clip and a Reverse glitch, which need the whole sound.
OfflineStages stagesBetween (const DeviceSettings& s, double rate, double tempo, int channels, ArpForm arp,
                             ChainDevice from, ChainDevice to)
{
    OfflineStages stages;
    for (const auto device : chainOrder)
    {
        // Both ends are included and compared by enum value, so those values must rise along
        // chainOrder. From arp to fx, for example, the glitch and the limiter are left out.
        if ((int)device < (int)from || (int)device > (int)to || !isDeviceActive (s, device))
            continue;
        switch (device)
        {
        case ChainDevice::arp:
            if (arp == ArpForm::gate)
                stages.push_back (ArpGateUnit::offlineStage (rate, s.arp, tempo));
            break;
        case ChainDevice::eq:
            stages.push_back (EqUnit::offlineStage (rate, s.eq));
            break;
        case ChainDevice::drive:
            stages.push_back (DriveColorUnit::offlineStage (rate, s.drive));
            break;
        case ChainDevice::dynamics:
            stages.push_back (DynamicsUnit::offlineStage (rate, s.comp, s.deEss));
            break;
        case ChainDevice::fx:
        {
            auto fx = s.fx;
            // Raised in a copy, as the settings are const: with fx.on false and the reverb slot
            // on, the stage receives fx.on true.
            fx.on = fx.on || fx.anySlotOn();
            stages.push_back (FxUnit::offlineStage (rate, fx, tempo));
            break;
        }
        case ChainDevice::glitch:
            stages.push_back (GlitchUnit::offlineStage (rate, s.glitch, tempo));
            break;
        case ChainDevice::limiter:
            stages.push_back (LimiterUnit::offlineStage (rate, s.limiter, channels));
            break;
        }
    }
    return stages;
}

bool needsWholeSound (const DeviceSettings& s, ArpForm arp) noexcept
{
    // Both cases conflict with filling a sound block by block: a reversal, for one, begins with
    // the last frame, which such a run reaches last.
    return (arp == ArpForm::clipSource && s.arp.on) || GlitchUnit::isWholeSoundReverse (s.glitch);
}

// A clip's arpeggio over the whole sound from its start: every step retriggers the sound,
// read from a dry copy, into channels 0 and 1 (a one-channel sound feeds both inputs).
void runClipArpOffline (juce::AudioBuffer<float>& b, double rate, double tempo, const ClipArpSettings& arp)
{
    const int n = b.getNumSamples();
    if (b.getNumChannels() < 1 || n < 2)
        return;
    // A separate target, because retriggers read the source again from earlier places; written in
    // place, they would pick up sound that was already arpeggiated.
    juce::AudioBuffer<float> out (b.getNumChannels(), n);
    // A new JUCE buffer is not zeroed, and the loop writes channels 0 and 1 only, so any further
    // channel is silent because of this.
    out.clear();
    ClipArpUnit unit;
    // With one channel, std::min (1, 0) gives 0 and both inputs read channel 0; with two or more,
    // the second input reads channel 1.
    const float* ins[2] = {b.getReadPointer (0), b.getReadPointer (std::min (1, b.getNumChannels() - 1))};
    const int outCount = std::min (2, b.getNumChannels());
    for (int done = 0; done < n;)
    {
        // The last piece may be short: if the block were 400 frames, a sound of 1000 would go
        // through as 400, 400 and 200. The unit lives outside the loop, so its state carries from
        // piece to piece.
        const int m = std::min (OfflineStage::block, n - done);
        float* outs[2] = {out.getWritePointer (0, done), out.getWritePointer (outCount - 1, done)};
        ClipArpUnit::process (unit, outs, outCount, m, rate, tempo, arp, ins, 2, n, 0, n, rate, 1.0);
        done += m;
    }
    // Must stay last, since ins points into the old storage of b up to here.
    b = std::move (out);
}
} // namespace

void renderChainOffline (juce::AudioBuffer<float>& b, const DeviceSettings& s, double rate, double tempo, ArpForm arp)
{
    if (b.getNumSamples() < 1 || b.getNumChannels() < 1)
        return;
    juce::ScopedNoDenormals noDenormals;
    rate = effectiveRate (rate);
    // Done before any stage is built, as the arpeggio stands first in the chain; stagesBetween
    // then skips it for this form.
    if (arp == ArpForm::clipSource && s.arp.on)
        runClipArpOffline (b, rate, tempo, s.arp);
    const int channels = b.getNumChannels();
    // A Reverse glitch needs the whole sound, so the units before it finish first.
    if (GlitchUnit::isWholeSoundReverse (s.glitch))
    {
        runOfflineStages (b, stagesBetween (s, rate, tempo, channels, arp, ChainDevice::arp, ChainDevice::fx));
        GlitchUnit::blendWithReverse (b, s.glitch.glitchB);
        // Only the limiter is left, because the blend above has taken the place of the glitch
        // stage.
        runOfflineStages (b, stagesBetween (s, rate, tempo, channels, arp, ChainDevice::limiter, ChainDevice::limiter));
        return;
    }
    runOfflineStages (b, stagesBetween (s, rate, tempo, channels, arp, ChainDevice::arp, ChainDevice::limiter));
}

std::unique_ptr<OfflinePipeline> startChainOffline (const juce::AudioBuffer<float>& source,
                                                    juce::AudioBuffer<float>& into, const DeviceSettings& s,
                                                    double rate, double tempo, ArpForm arp, OfflineStages& after)
{
    if (source.getNumSamples() < 1)
        return nullptr;
    return startChainOfflineFrom ([&source] { return makeCopyStage (source); }, source.getNumChannels(),
                                  source.getNumSamples(), into, s, rate, tempo, arp, after);
}

std::unique_ptr<OfflinePipeline> startChainOfflineFrom (const std::function<std::unique_ptr<OfflineStage>()>& makeFirst,
                                                        int channels, int frames, juce::AudioBuffer<float>& into,
                                                        const DeviceSettings& s, double rate, double tempo, ArpForm arp,
                                                        OfflineStages& after)
{
    auto devices = activeDevices (s);
    // The clipSource bit stays in so that the whole-sound test below can refuse it. For
    // ArpForm::none the bit goes, so an arpeggio switch that is on cannot start a pipeline by
    // itself.
    if (arp != ArpForm::gate && arp != ArpForm::clipSource)
        devices &= ~deviceBit (ChainDevice::arp);
    // Decided before the target is resized or makeFirst is called, so a refusal here leaves into
    // and after as they were.
    if (channels < 2 || frames < 1 || (devices == 0 && after.empty()) || (devices != 0 && needsWholeSound (s, arp)))
        return nullptr;
    // Left unfilled: each block is first written by the first stage, on its thread.
    into.setSize (channels, frames, false, false, false);
    OfflineStages stages;
    // Stages run in the order of this vector, so the one that writes the sound must come first.
    stages.push_back (makeFirst());
    if (devices != 0)
        for (auto& stage :
             stagesBetween (s, effectiveRate (rate), tempo, channels, arp, ChainDevice::arp, ChainDevice::limiter))
            stages.push_back (std::move (stage));
    // A stage with a lookahead writes behind the block it is given, so nothing may follow it.
    const bool lookahead =
        std::any_of (stages.begin(), stages.end(), [] (const auto& x) { return x != nullptr && x->latency() > 0; });
    if (!lookahead)
    {
        for (auto& stage : after)
            stages.push_back (std::move (stage));
        // An empty list tells the caller that its stages were taken. With a lookahead it stays
        // filled, and the caller still has those stages to run.
        after.clear();
    }
    // Null entries do not count: a first stage followed by one null entry makes 1, which is below
    // 2, so no pipeline starts.
    if (std::count_if (stages.begin(), stages.end(), [] (const auto& x) { return x != nullptr; }) < 2)
        return nullptr; // nothing but the first stage
    return std::make_unique<OfflinePipeline> (into, std::move (stages));
}
