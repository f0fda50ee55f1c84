/*
 * Keeps the main window's hidden-area flags in step with the settings. load fills the flags once,
 * and after that each change updates the flag and its key together and returns a sentence for the
 * status line. Menu ids reach a flag through flagFor and its key and text through areaFor, so the
 * two must agree on what an id means.
 */
#include "ui/pane-flags.h"

namespace
{
struct Area
{
    int id;
    const char* key;
    const char* text;
};

// Inputs and outputs must stay last, because areaFor returns the last row for an id it doesn't
// find. The browser and the playhead have no row, as they have setters with their own texts.
const Area areas[] = {
    {PaneFlags::waveId, "waveHidden", "Waveform"},
    {PaneFlags::devicesId, "devicesHidden", "Devices"},
    {PaneFlags::clipsId, "clipsHidden", "Clip area"},
    {PaneFlags::transportId, "transportHidden", "Playback controls"},
    {PaneFlags::exportId, "exportHidden", "Export settings"},
    {PaneFlags::ticksId, "ticksHidden", "Menu row icons"},
    {PaneFlags::ioId, "ioHidden", "Inputs and outputs"},
};

const Area& areaFor (int id)
{
    for (const auto& area : areas)
        if (area.id == id)
            return area;
    return areas[std::size (areas) - 1];
}
} // namespace

void PaneFlags::load (SettingsAccess& settings)
{
    browserHidden = settings.getBool ("browserHidden");
    waveHidden = settings.getBool ("waveHidden");
    devicesHidden = settings.getBool ("devicesHidden");
    clipsHidden = settings.getBool ("clipsHidden");
    ioHidden = settings.getBool ("ioHidden");
    exportHidden = settings.getBool ("exportHidden");
    transportHidden = settings.getBool ("transportHidden");
    ticksHidden = settings.getBool ("ticksHidden");
    playheadHidden = settings.getBool ("playheadHidden");
    trimOn = !settings.getBool ("trimOff");

    // The old setting is converted once: clearing "listCentered" here keeps the next load from
    // hiding the browser again after the user has shown it.
    if (settings.getBool ("listCentered"))
    {
        browserHidden = true;
        settings.setBool ("browserHidden", true);
        settings.setBool ("listCentered", false);
    }
}

// The default must name the same area as the last row of the table above.
bool& PaneFlags::flagFor (int id)
{
    switch (id)
    {
    case waveId:
        return waveHidden;
    case devicesId:
        return devicesHidden;
    case clipsId:
        return clipsHidden;
    case transportId:
        return transportHidden;
    case exportId:
        return exportHidden;
    case ticksId:
        return ticksHidden;
    case browserId:
        return browserHidden;
    case playheadId:
        return playheadHidden;
    default:
        return ioHidden;
    }
}

bool PaneFlags::isAreaHidden (int id) const
{
    // The cast only lets the const method share the switch; the flag is read and not written.
    return const_cast<PaneFlags*> (this)->flagFor (id);
}

juce::String PaneFlags::setAreaHidden (int id, bool hidden, SettingsAccess& settings)
{
    const auto& area = areaFor (id);
    // Looks up by area.id, not by id, so that flag and key belong together. With 84, areaFor gives
    // the ioId row and ioHidden changes along with "ioHidden", while flagFor (84) would have given
    // the browser's flag.
    auto& flag = flagFor (area.id);
    if (flag == hidden)
        return {};

    flag = hidden;
    settings.setBool (area.key, hidden);
    return juce::String (area.text) +
           (hidden ? " hidden. Right-click the window or use Edit to show it again." : " shown.");
}

juce::String PaneFlags::setBrowserHidden (bool hidden, SettingsAccess& settings)
{
    if (browserHidden == hidden)
        return {};

    browserHidden = hidden;
    settings.setBool ("browserHidden", hidden);
    return hidden ? "Browser hidden. Drag either side to resize the work area." : "Browser shown.";
}

juce::String PaneFlags::togglePlayhead (SettingsAccess& settings)
{
    playheadHidden = !playheadHidden;
    settings.setBool ("playheadHidden", playheadHidden);
    return playheadHidden ? "The moving playhead is hidden. Right-click the window or use Edit to show it again."
                          : "The moving playhead is shown.";
}

void PaneFlags::resetAll (SettingsAccess& settings)
{
    browserHidden = waveHidden = devicesHidden = clipsHidden = ioHidden = false;
    exportHidden = transportHidden = ticksHidden = playheadHidden = false;

    // A new flag needs its key here as well as its reset above, or the old value returns at the
    // next load. "listCentered" is included because load would turn it into a hidden browser. The
    // Trim box keeps its state.
    for (const char* key : {"browserHidden", "waveHidden", "devicesHidden", "clipsHidden", "ioHidden", "exportHidden",
                            "transportHidden", "ticksHidden", "playheadHidden", "listCentered"})
        settings.setBool (key, false);
}

// The key holds the opposite of the flag, so on stores false. Unlike the area setters, this stores
// and answers even when nothing changed.
juce::String PaneFlags::setTrimOn (bool on, SettingsAccess& settings)
{
    trimOn = on;
    settings.setBool ("trimOff", !on);
    return on ? "Trim: drag the edges to change where a clip starts and ends."
              : "Trim off: the edges stay where they are.";
}
