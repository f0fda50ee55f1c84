#include "audio/bus-chains.h"

#include "fx/arpeggiator.h"
#include "fx/drive-unit.h"
#include "fx/dynamics-unit.h"
#include "fx/eq-unit.h"
#include "fx/fx-device.h"
#include "fx/glitch-unit.h"
#include "fx/limiter-unit.h"

namespace
{
bool eqActive (const EqSettings& eq) noexcept
{
    if (!eq.on)
        return false;
    for (const auto& band : eq.bands)
        if (band.on)
            return true;
    return false;
}

} // namespace

bool fxDevicesActive (const FxSettings& fx) noexcept
{
    if (fx.on && fx.kind >= 1 && fx.kind <= 3)
        return true;
    if (fx.anySlotOn())
        return true;
    if (fx.harmonizer.on)
        for (const auto& v : fx.harmonizer.voices)
            if (v.on && v.level > 0.0001f)
                return true;
    return false;
}

namespace
{
bool driveOrColorActive (const DriveColorSettings& d) noexcept
{
    const auto& c = d.color;
    return (d.driveOn && d.driveAmount > 0.001f && d.driveMix > 0.001f) || c.ampOn || c.tapeOn || c.exciterOn ||
           c.crushOn;
}
} // namespace

bool busDevicesActive (const DeviceSettings& s) noexcept
{
    return eqActive (s.eq) || fxDevicesActive (s.fx) || driveOrColorActive (s.drive) ||
           (s.glitch.glitchOn && s.glitch.glitchKind >= 1 && s.glitch.glitchKind <= 4) || s.comp.compOn ||
           s.deEss.deEssOn || s.limiter.limitOn || s.arp.on;
}

void BusChains::publish (int slot, const DeviceSettings& settings, bool reset)
{
    if (!valid (slot))
        return;
    const int active = busDevicesActive (settings) ? 1 : 0;
    {
        const juce::SpinLock::ScopedLockType lock (state.busDevicesLock);
        state.busDevices[slot] = settings;
    }
    const int was = state.busActive[slot].exchange (active);
    if (reset || was != active)
        state.busResetRequest[slot].store (1);
    if (active == 0)
    {
        auto& r = readings[slot];
        r.comp.store (0.0f);
        r.limiter.store (0.0f);
        r.glitchA.store (0.0f);
        r.glitchB.store (0.0f);
        r.deEss.store (0.0f);
    }
}

bool BusChains::isActive (int slot) const noexcept
{
    return valid (slot) && state.busActive[slot].load() != 0;
}

float BusChains::glitchReading (int slot, int which) const noexcept
{
    if (!valid (slot))
        return 0.0f;
    return which == 0 ? readings[slot].glitchA.load() : readings[slot].glitchB.load();
}

// Audio thread.
void BusChains::run (int slot, juce::AudioBuffer<float>& buffer, int n, double rate, double tempo) noexcept
{
    if (!valid (slot) || n < 1 || buffer.getNumChannels() < 1)
        return;
    auto& r = readings[slot];
    if (state.busActive[slot].load() == 0)
    {
        r.glitchA.store (0.0f);
        r.glitchB.store (0.0f);
        return;
    }

    // One try; a busy lock keeps the previous copy.
    state.tryCopyBusDevices (slot, audioCopy[slot]);
    const auto& s = audioCopy[slot];
    auto& u = state.buses[(size_t)slot];

    if (state.busResetRequest[slot].exchange (0) != 0)
    {
        u.eq.reset();
        u.drive->reset();
        u.dynamics.reset();
        u.fx->reset();
        u.glitch.reset();
        u.limiter.reset();
        u.arp.reset();
    }

    const bool instrumentBus = slot == synthSlot || slot == pianoRollSlot || slot == samplerSlot;
    const bool arpOn = s.arp.on && !instrumentBus;
    if (arpOn)
        ArpGateUnit::process (u.arp, buffer, 0, n, s.arp, tempo);
    else if (arpWasOn[slot])
        u.arp.reset();
    arpWasOn[slot] = arpOn;

    if (eqActive (s.eq))
        u.eq.process (buffer, 0, n, s.eq, rate);
    if (driveOrColorActive (s.drive))
        u.drive->process (buffer, 0, n, s.drive);
    r.comp.store (u.dynamics.process (buffer, 0, n, s.comp, s.deEss));
    r.deEss.store (s.deEss.deEssOn ? u.dynamics.deEssMeter : 0.0f);
    if (fxDevicesActive (s.fx))
        u.fx->process (buffer, 0, n, s.fx, tempo);
    GlitchUnit::process (u.glitch, buffer, 0, n, s.glitch, tempo);
    r.glitchA.store (u.glitch.gateInputPeak.load());
    r.glitchB.store (u.glitch.gateReduction.load());
    r.limiter.store (u.limiter.process (buffer, 0, n, s.limiter));
}
