#include "clips/clip-effect-fields.h"

ClipDeviceRecords toDeviceRecords (const ClipRecord& c)
{
    ClipDeviceRecords r;
    r.eqPointShown = c.eqPointShown;
    r.devices = c.devices;
    r.devices.arp = DeviceSettings().arp;
    r.fxExtra = c.fxExtra;
    return r;
}

void fromDeviceRecords (const ClipDeviceRecords& r, ClipRecord& c)
{
    const auto arp = c.devices.arp;
    c.eqPointShown = r.eqPointShown;
    c.devices = r.devices;
    c.devices.arp = arp;
    c.fxExtra = r.fxExtra;
}

DeviceSettings clipDeviceSettings (const ClipRecord& clip)
{
    DeviceSettings devices = clip.devices;
    devices.fx = makeClipFxSettings (clip);
    devices.arp = DeviceSettings().arp;
    return devices;
}
