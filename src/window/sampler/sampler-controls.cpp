#include "window/sampler/sampler-controls.h"

#include "app/audio-formats.h"
#include "app/folders.h"
#include "ui/icons.h"
#include "ui/module-place.h"

namespace
{
juce::Image iconImage (const juce::String& file)
{
    juce::Image image (juce::Image::ARGB, 36, 36, true);
    if (auto drawable = recolourSvg (file, juce::Colour (0xffe7e9ea), false))
    {
        juce::Graphics g (image);
        drawable->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }
    return image;
}
} // namespace

SamplerControls::SamplerControls (SamplePiano& pianoToUse, ChordMapper& mapperToUse, ClipList& clips,
                                  SettingsAccess& settings, StatusSink& statusToUse, ModuleHost& host,
                                  StripInstrumentSeams& strip, Links linksToUse)
    : piano (pianoToUse), mapper (mapperToUse), clipList (clips), status (statusToUse), seams (strip),
      links (std::move (linksToUse))
{
    registerAudioFormats (formats);
    panel.setToolIcons (iconImage ("arrow-right-to-line.svg"), iconImage ("arrow-left-to-line.svg"),
                        iconImage ("arrow-left-right.svg"));
    piano.setRollRecordsArp (settings.getBool ("rollRecordsArp"));
    wirePiano();
    wireStrip();
    piano.setDataFolder (getDataFolder().getChildFile ("sampler"));
    piano.setFormatManager (&formats);
    piano.loadSamplerJson();
    piano.setVolume ((float)settings.getNumberInRange ("samplerVolume", 1.0, 0.0, 2.0));
    host.installModulePanel (Module::sampler, std::make_unique<ModulePlace> (panel));
}

SamplerControls::~SamplerControls()
{
    seams.readSampler = nullptr;
    seams.isSamplerOnAndReady = nullptr;
    seams.setSamplerStartEnd = nullptr;
    seams.setLoop = nullptr;
    seams.setSlices = nullptr;
    seams.readSamplerPlayhead = nullptr;
    piano.onStatus = nullptr;
    piano.onChange = nullptr;
    piano.onEnabledChanged = nullptr;
    piano.onSlicesChanged = nullptr;
    piano.onSliceToPads = nullptr;
    piano.onClipDropped = nullptr;
    piano.onNoteEvent = nullptr;
    piano.getTempo = nullptr;
    piano.setFormatManager (nullptr);
}

void SamplerControls::wirePiano()
{
    piano.onStatus = [this] (const juce::String& text, StatusKind kind) { status.setStatus (text, kind); };
    piano.getTempo = [this] { return links.tempo ? links.tempo() : 120.0; };
    auto showOnStrip = [this]
    {
        if (links.showOnStrip)
            links.showOnStrip (piano.isOn() && piano.hasSample());
    };
    piano.onChange = showOnStrip;
    piano.onSlicesChanged = showOnStrip;
    piano.onEnabledChanged = [this, showOnStrip] (bool on)
    {
        status.setStatus (on ? "Sampler on." : "Sampler off. The wave shows the clip.");
        showOnStrip();
    };
    piano.onSliceToPads =
        [this] (SharedAudioBuffer sample, double rate, const juce::String& name, const std::vector<int>& cuts, int end)
    {
        if (links.sliceToPads)
            links.sliceToPads (std::move (sample), rate, name, cuts, end);
    };
    piano.onClipDropped = [this] (const juce::String& id)
    {
        const auto* clip = clipList.find (id);
        if (clip == nullptr || clip->audio == nullptr || clip->sampleRate < 1000.0)
            return;
        const int n = clip->audio->getNumSamples();
        const int start = juce::jlimit (0, n, clip->cropStart);
        const int end = clip->cropEnd < 0 ? n : juce::jlimit (start, n, clip->cropEnd);
        if (end - start < 1)
            return;
        if ((double)(end - start) > clip->sampleRate * SamplePiano::maxSeconds)
        {
            status.setStatus ("That sample is longer than 30 seconds.", StatusKind::failure);
            return;
        }
        piano.setSamplePart (clip->audio, start, end - start, clip->sampleRate, clip->name);
    };
}

void SamplerControls::wireStrip()
{
    seams.readSampler = [this] (StripSamplerView& view)
    {
        float start = 0.0f;
        if (!piano.getSample (view.sample, view.rate, view.name, start))
            return false;
        const auto s = piano.getSettings();
        view.startFraction = s.start;
        view.endFraction = piano.getEndKnob();
        view.loop = s.loop;
        view.slices = piano.isSlicing() ? piano.getSlices() : std::vector<int>();
        return true;
    };
    seams.isSamplerOnAndReady = [this] { return piano.isOn() && piano.hasSample(); };
    seams.setSamplerStartEnd = [this] (float startFraction, float endFraction)
    {
        piano.setStartKnob (startFraction);
        piano.setEndKnob (endFraction);
    };
    seams.setLoop = [this] (bool on) { piano.setLoop (on); };
    seams.setSlices = [this] (std::vector<int> cuts) { piano.setSlices (std::move (cuts)); };
    seams.readSamplerPlayhead = [this] (double& position, double& speed, double& reportMs)
    { return piano.getPlayhead (position, speed, reportMs); };
}
