/*
 * Switches every device of a bus rack on with recognisable values, and checks later that the
 * values outlived being switched off.
 */
#pragma once

#include "window/devices/device-controls.h"

#include <gtest/gtest.h>

// The bus racks as the effects-off tests switch them on and read them back.
namespace effectsoff
{
// Every device of a bus on, with values that differ from their defaults.
inline void switchBusOn (DeviceControls& devices, int bus)
{
    // A reference into the live rack, so the edits land at once; saving and publishing follow when
    // all are made.
    auto& d = devices.getBusRacks().rack (bus);
    d.eq.on = d.eq.bands[2].on = true;
    d.eq.bands[2].db = 6.5f;
    d.fx.on = d.fx.reverb.on = d.fx.delay.on = d.fx.harmonizer.on = true;
    d.fx.reverb.mix = 0.61f;
    d.drive.driveOn = d.drive.color.tapeOn = d.drive.color.crushOn = true;
    d.drive.driveAmount = 0.8f;
    d.glitch.glitchKind = 1;
    d.glitch.glitchOn = true;
    d.comp.compOn = d.deEss.deEssOn = d.limiter.limitOn = true;
    d.comp.compRatio = 7.0f;
    d.arp.on = true;
    d.arp.pattern = 3;
    devices.saveRackSettings (bus);
    devices.publishRack (bus, true);
}

// Leaves the EQ bands out on purpose: expectKept wants band 2 still on after everything is off.
inline bool anyOn (const DeviceSettings& d)
{
    return d.eq.on || d.fx.on || d.fx.reverb.on || d.fx.delay.on || d.fx.chorus.on || d.fx.harmonizer.on ||
           d.drive.driveOn || d.drive.color.ampOn || d.drive.color.tapeOn || d.drive.color.exciterOn ||
           d.drive.color.crushOn || d.glitch.glitchOn || d.comp.compOn || d.deEss.deEssOn || d.limiter.limitOn ||
           d.arp.on;
}

// The numbers repeat those set in switchBusOn, so the two functions must be changed together.
inline void expectKept (const DeviceSettings& d, int bus)
{
    // Adds the bus number to each failure, since callers loop over several buses.
    SCOPED_TRACE (bus);
    EXPECT_TRUE (d.eq.bands[2].on) << "the band stays set, so EQ On brings it back";
    EXPECT_FLOAT_EQ (d.eq.bands[2].db, 6.5f);
    EXPECT_FLOAT_EQ (d.fx.reverb.mix, 0.61f);
    EXPECT_FLOAT_EQ (d.drive.driveAmount, 0.8f);
    EXPECT_FLOAT_EQ (d.comp.compRatio, 7.0f);
    EXPECT_EQ (d.arp.pattern, 3);
    EXPECT_EQ (d.glitch.glitchKind, 1);
}
} // namespace effectsoff
