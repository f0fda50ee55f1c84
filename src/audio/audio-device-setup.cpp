/*
 * Opens, changes and stores the audio setup on top of JUCE's device manager. At start the saved
 * XML is read, brought to its newer form and handed to the manager, with the default device as the
 * fallback. Later output changes edit a copy of the manager's setup, apply it and then queue the
 * resulting state for the disk, while the input of a take is applied without a save. Wrapped
 * device types render through one shared hand-over, and a bridge on the manager's own list serves
 * devices that were not wrapped. States to be written share one numbered record under a lock.
 */
#include "audio/audio-device-setup.h"

#include "app/atomic-file.h"

#include "audio/device-type-names.h"
#include "audio/input-choice.h"
#include "platform/alsa-capture-hints.h"
#include "platform/sound-server-device.h"
#include "platform/untrusted-input.h"
#include "platform/untrusted-xml.h"

#include <utility>

juce::String silentOutputSentence (const juce::AudioDeviceManager& manager)
{
    // Another kind of manager has no hand-over to ask, so the answer for it is the empty string,
    // the same as when no callback was handed over.
    const auto* own = dynamic_cast<const ProgramDeviceManager*> (&manager);
    if (own == nullptr || own->getRenderCallback() == nullptr)
        return {};
    // The hand-over is asked, not the manager: a device the manager holds open may still not be
    // the one that renders the callback.
    auto* device = own->getRenderHandover().getPlayingDevice();
    return device != nullptr && device->isPlaying() ? juce::String() : noOutputOpen;
}

ProgramDeviceManager::ProgramDeviceManager()
{
    // Both members exist by now, as they are built before this body runs, so the manager can call
    // the bridge from here on.
    addAudioCallback (&bridge);
}

ProgramDeviceManager::~ProgramDeviceManager()
{
    // Members are destroyed before the base class destructor runs. Left to that destructor, the
    // device could still call into a hand-over and a bridge that are gone, so it is closed here,
    // and only then is the bridge taken off the list.
    closeAudioDevice();
    removeAudioCallback (&bridge);
}

void ProgramDeviceManager::ListedBridge::audioDeviceIOCallbackWithContext (
    const float* const* inputs, int numInputs, float* const* outputs, int numOutputs, int numSamples,
    const juce::AudioIODeviceCallbackContext& context)
{
    // False means that nothing was rendered into the outputs. They are cleared then, because a
    // block left as it came could be played as noise; a channel pointer may be null and is passed
    // over.
    if (handover.renderBlock (inputs, numInputs, outputs, numOutputs, numSamples, context))
        return;
    for (int c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            juce::FloatVectorOperations::clear (outputs[c], numSamples);
}

// A device of the program's types tells the hand-over itself; only another type's is told here.
void ProgramDeviceManager::ListedBridge::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // A relay has another device behind it, while a device that was not wrapped comes back as
    // itself. That equality is how the two kinds are told apart.
    bridging = device != nullptr && deviceBehindHandover (device) == device;
    if (bridging)
        handover.deviceStarted (device);
}

void ProgramDeviceManager::ListedBridge::audioDeviceStopped()
{
    // The flag is read and reset in one step, so the hand-over hears of a stop only after a start
    // that was told here, and hears of it once.
    if (std::exchange (bridging, false))
        handover.deviceStopped();
}

void ProgramDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    // JUCE's own types are collected apart first, so that each can be wrapped before the manager
    // sees it.
    juce::OwnedArray<juce::AudioIODeviceType> plain;
    // Added before JUCE's types because the order counts: without a saved setup the manager takes
    // the first type that has devices.
    plain.add (platform::makeSoundServerDeviceType().release());
    juce::AudioDeviceManager::createAudioDeviceTypes (plain);
    for (auto* type : plain)
        types.add (renderThroughHandover (std::unique_ptr<juce::AudioIODeviceType> (type), handover).release());
    // The wrappers own the types by now. Passing false empties the array without deleting them;
    // otherwise each would be deleted twice.
    plain.clear (false);
}

void ProgramDeviceManager::addRenderingType (std::unique_ptr<juce::AudioIODeviceType> type)
{
    addAudioDeviceType (renderThroughHandover (std::move (type), handover));
}

AudioDeviceSetup::AudioDeviceSetup (juce::AudioDeviceManager& m, juce::File file)
    : manager (m), settingsFile (std::move (file))
{
}

std::unique_ptr<juce::XmlElement> AudioDeviceSetup::readSavedState (const juce::File& file, juce::String* unreadable)
{
    // A missing or empty file is no failure: the reason stays untouched, and openSaved goes on as
    // at a first start.
    if (!file.existsAsFile() || file.getSize() == 0)
        return {};
    // Bounded first: a file nested deep enough ends JUCE's reader, and so every start.
    juce::String why;
    // The size is checked before the text is loaded. A file of exactly 1048576 bytes is still
    // parsed; one byte more gives null with why left empty, which the next lines turn into the
    // size message.
    auto xml = file.getSize() > maxSavedBytes ? nullptr : parseUntrustedXml (textOfFile (file), why);
    if (xml == nullptr && unreadable != nullptr)
        *unreadable = why.isNotEmpty() ? why : juce::String ("The file is larger than it may be.");
    if (xml == nullptr || !xml->hasTagName ("DEVICESETUP"))
        return {};

    if (xml->hasAttribute ("audioDeviceName"))
    {
        // A name under the newer attributes wins over the old one. With audioDeviceName "A" and
        // audioOutputDeviceName "B", the output stays "B" and only the input becomes "A"; the old
        // attribute is then dropped.
        const auto both = xml->getStringAttribute ("audioDeviceName");
        if (!xml->hasAttribute ("audioOutputDeviceName"))
            xml->setAttribute ("audioOutputDeviceName", both);
        if (!xml->hasAttribute ("audioInputDeviceName"))
            xml->setAttribute ("audioInputDeviceName", both);
        xml->removeAttribute ("audioDeviceName");
    }
    return xml;
}

bool AudioDeviceSetup::keepUnreadableAside()
{
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y-%m-%d-%H%M%S");
    // The new name keeps the stem and the extension, as in audio-device-kept-(time).xml, and stays
    // in the same folder. The stamp counts whole seconds, so a second file within one second gets
    // a further suffix instead of replacing the first.
    const auto aside = settingsFile
                           .getSiblingFile (settingsFile.getFileNameWithoutExtension() + "-kept-" + stamp +
                                            settingsFile.getFileExtension())
                           .getNonexistentSibling (false);
    const bool kept = settingsFile.moveFileTo (aside);
    startNotice = kept ? "Could not read the stored audio setup: it was kept as " + aside.getFileName() + " in " +
                             aside.getParentDirectory().getFullPathName() + ", and the default device plays."
                       : "Could not read the stored audio setup: it could not be kept aside, and it stays as it is "
                         "until its folder can be written.";
    return kept;
}

juce::String AudioDeviceSetup::openSaved()
{
    juce::String unreadable;
    auto saved = readSavedState (settingsFile, &unreadable);
    // What cannot be read is kept, never written over by the setup this start opens.
    const bool mayWrite = unreadable.isEmpty() || keepUnreadableAside();
    // The size is put into the XML before the manager sees it, so the device opens once at that
    // size instead of being opened and then changed. A size the user saved is left alone.
    if (saved != nullptr && saved->getStringAttribute ("deviceType") == DeviceTypeNames::alsa &&
        !saved->hasAttribute ("audioDeviceBufferSize") &&
        alsaOutputReachesSoundServer (saved->getStringAttribute ("audioOutputDeviceName")))
        saved->setAttribute ("audioDeviceBufferSize", alsaThroughServerBlock);
    // Without a saved setup the manager opens the first type with devices; asked for its type
    // first, it opens ALSA through the server at the longer block at once.
    std::unique_ptr<juce::AudioDeviceManager::AudioDeviceSetup> firstStart;
    // Used both without a saved setup and after a saved one failed. firstStart is declared outside
    // because initialise takes a plain pointer to it; it stays null, meaning no preference, unless
    // ALSA's default output reaches the server.
    const auto openDefault = [&]
    {
        manager.getAvailableDeviceTypes();
        if (manager.getCurrentAudioDeviceType() == DeviceTypeNames::alsa && alsaOutputReachesSoundServer ({}))
        {
            firstStart = std::make_unique<juce::AudioDeviceManager::AudioDeviceSetup>();
            firstStart->bufferSize = alsaThroughServerBlock;
        }
        return manager.initialise (0, 2, nullptr, true, {}, firstStart.get());
    };
    // save leaves the rate out for the sound server's type while nobody chose one, so for that
    // type the attribute's presence carries the choice from one start to the next.
    rateChosen = saved != nullptr && saved->hasAttribute ("audioDeviceRate");
    auto error = saved != nullptr ? manager.initialise (0, 2, saved.get(), true) : openDefault();
    // The error of the failed saved setup is replaced by the outcome of the default device. The
    // file is not touched here, so a saved device that is only unplugged can be found again at the
    // next start.
    if (manager.getCurrentAudioDevice() == nullptr && saved != nullptr)
        error = openDefault();
    // A first start that found a sound server remembers its type and device, so that the next
    // start opens the same at once; the rate stays its output's own, as nobody chose one.
    if (saved == nullptr && mayWrite && manager.getCurrentAudioDevice() != nullptr && usesSoundServer())
    {
        juce::XmlElement state ("DEVICESETUP");
        state.setAttribute ("deviceType", manager.getCurrentAudioDeviceType());
        state.setAttribute ("audioOutputDeviceName", manager.getAudioDeviceSetup().outputDeviceName);
        writeState (state);
    }
    return error;
}

bool AudioDeviceSetup::alsaOutputReachesSoundServer (const juce::String& name)
{
    // The name may be a PCM id or a description as the device list shows it, with line breaks
    // turned into "; ". A hint of two lines, "Card" and "Stereo", matches "Card; Stereo", and its
    // id is then asked about. A name that matches no hint is asked about as it stands.
    for (const auto& [id, description] : platform::alsaCaptureHints())
        if (id == name || description.replace ("\n", "; ") == name)
            return platform::alsaPcmReachesSoundServer (id);
    // An empty name stands for ALSA's default device, which is what openSaved asks about before
    // any device is open.
    return platform::alsaPcmReachesSoundServer (name.isNotEmpty() ? name : DeviceTypeNames::alsaDefaultDevice);
}

bool AudioDeviceSetup::outputReachesSoundServer() const
{
    auto* type = manager.getCurrentDeviceTypeObject();
    if (type == nullptr || type->getTypeName() != DeviceTypeNames::alsa)
        return false;
    return alsaOutputReachesSoundServer (manager.getAudioDeviceSetup().outputDeviceName);
}

bool AudioDeviceSetup::usesSoundServer() const
{
    return manager.getCurrentAudioDeviceType() == DeviceTypeNames::soundServer;
}

bool AudioDeviceSetup::save()
{
    // JUCE returns a state only once a setup was applied as chosen, and null before that.
    auto state = manager.createStateXml();
    // A setup never chosen through the manager (a first start, a size then taken live) is the one
    // in use.
    if (state == nullptr && manager.getCurrentAudioDevice() != nullptr)
    {
        state = std::make_unique<juce::XmlElement> ("DEVICESETUP");
        state->setAttribute ("deviceType", manager.getCurrentAudioDeviceType());
        state->setAttribute ("audioOutputDeviceName", manager.getAudioDeviceSetup().outputDeviceName);
    }
    // Reached with null only when no setup was chosen and no device is open: there is nothing
    // worth storing, and the file keeps what it has.
    if (state == nullptr)
        return false;
    // The sound server's device plays at its output's own rate until the user chooses another:
    // the rate it runs at now is no choice to keep.
    if (!rateChosen && usesSoundServer())
        state->removeAttribute ("audioDeviceRate");
    // The device manager leaves out a size equal to the device's default, and a size taken live
    // never passes its record of the chosen setup: the start must see the one in use.
    if (auto* device = manager.getCurrentAudioDevice(); device != nullptr && device->isOpen())
        state->setAttribute ("audioDeviceBufferSize", device->getCurrentBufferSizeSamples());
    return writeState (*state);
}

namespace
{
// The text kept last, unless the file holds it already. Any thread.
bool writeLatest (const juce::File& file, std::mutex& lock, const juce::String& text, juce::uint64 number,
                  juce::uint64& written, juce::String& error)
{
    // text, number and written refer to the shared record, so they are read only under the lock
    // and copied out. The disk is written with the lock free, so that writeState on the message
    // thread need not wait for it. With states 1 to 3 queued, a first job that finds number 3
    // writes that text, and the other two return at once.
    juce::String toWrite;
    juce::uint64 taking = 0;
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (written >= number)
            return true;
        toWrite = text;
        taking = number;
    }
    // On failure written stays behind number, so the next job or flushWrites tries the same state
    // again.
    if (!replaceFileAtomically (file, toWrite, ownerOnlyFileMode, false, &error))
        return false;
    const std::lock_guard<std::mutex> guard (lock);
    written = juce::jmax (written, taking);
    return true;
}
} // namespace

bool AudioDeviceSetup::writeState (const juce::XmlElement& state)
{
    juce::XmlElement::TextFormat format; // declaration, 60 columns, CRLF
    {
        // Text and number change under one lock, so a job cannot pair a new number with an old
        // text.
        const std::lock_guard<std::mutex> guard (latest->lock);
        latest->text = state.toString (format);
        ++latest->number;
    }
    // The file is written on the disk pool: a job finding a newer state writes that one, and the
    // jobs after it have nothing left to write.
    auto ok = std::make_shared<bool> (true); // told at once only without a pool
    // The job holds its own copy of the file path and a share of the record, so it does not read
    // this object's members from another thread. ok is shared because the second callback may run
    // after this method has returned.
    files.write ([file = settingsFile, kept = latest] (juce::String& error)
                 { return writeLatest (file, kept->lock, kept->text, kept->number, kept->written, error); },
                 [this, ok] (bool written, const juce::String& error)
                 {
                     *ok = written;
                     if (!written && onWriteFailure)
                         onWriteFailure ("Could not store the audio device settings (" + error +
                                         "); the change is kept for this session.");
                 });
    return *ok;
}

bool AudioDeviceSetup::flushWrites()
{
    files.finish();
    juce::String error;
    // If no state was ever made, both numbers are 0 and this returns true without touching the
    // file. After a failed job the numbers differ, and the last text is written here on the
    // calling thread.
    return writeLatest (settingsFile, latest->lock, latest->text, latest->number, latest->written, error);
}

AudioDeviceSetup::Outcome AudioDeviceSetup::changeDeviceType (const juce::String& typeName)
{
    // isRecording may be unset, and calling an empty std::function throws, hence the test before
    // the call.
    if (isRecording && isRecording())
        return {stopRecordingForSettings, stopRecordingForSettings};
    if (typeName.isEmpty() || typeName == manager.getCurrentAudioDeviceType())
        return {};

    // Closed first: the device manager waits a second and a half after closing a device itself.
    manager.closeAudioDevice();
    manager.setCurrentAudioDeviceType (typeName, true);
    // This comes before the check for an open device, so a save is tried even when the chosen type
    // opened nothing.
    save();

    if (manager.getCurrentAudioDevice() != nullptr)
    {
        auto name = manager.getAudioDeviceSetup().outputDeviceName;
        return {{}, typeName + ": " + (name.isEmpty() ? typeName : name)};
    }
    const auto text = "Could not open " + typeName;
    return {text, text};
}

juce::String AudioDeviceSetup::defaultOutputName() const
{
    if (auto* type = manager.getCurrentDeviceTypeObject())
    {
        // JUCE wants a scan before a type's names or default index are asked for; the scan also
        // picks up devices plugged in since. The argument false below means outputs.
        type->scanForDevices();
        const auto names = type->getDeviceNames (false);
        const auto index = type->getDefaultDeviceIndex (false);
        // The index can be -1 or past the end when the type has no outputs, and the name is then
        // empty.
        if (juce::isPositiveAndBelow (index, names.size()))
            return names[index];
    }
    return {};
}

juce::String AudioDeviceSetup::applyChosen (juce::AudioDeviceManager::AudioDeviceSetup setup)
{
    // The true marks the setup as the user's choice, which is what makes createStateXml return it
    // to save.
    return manager.setAudioDeviceSetup (setup, true);
}

AudioDeviceSetup::Outcome AudioDeviceSetup::applyOutputSetup (bool changeDevice, const juce::String& deviceName,
                                                              bool changeRate, double rate, bool changeBuffer,
                                                              int bufferSize)
{
    if (isRecording && isRecording())
        return {stopRecordingForSettings, stopRecordingForSettings};

    auto setup = manager.getAudioDeviceSetup();
    const auto wantsDefault = changeDevice && deviceName.isEmpty();
    if (changeDevice)
    {
        // The default item names the type's default device, so that it really plays.
        setup.outputDeviceName = wantsDefault ? defaultOutputName() : deviceName;
        // The channels picked on the previous device may not exist on the new one, so the choice
        // is reset.
        setup.useDefaultOutputChannels = true;
    }
    if (changeRate)
        setup.sampleRate = rate;
    else if (changeDevice && !rateChosen)
        setup.sampleRate = 0; // the new output's own rate, as nobody chose one
    if (changeBuffer)
        setup.bufferSize = bufferSize;
    // Changing the output drops any input as well, in line with openSaved, which asks for no input
    // channels. openTakeInput adds one again for a take.
    setup.inputDeviceName = {};
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();

    // A block size alone is taken live where the device can (the sound server's): what plays goes on.
    if (changeBuffer && !changeDevice && !changeRate && changeBlockLive (manager.getCurrentAudioDevice(), bufferSize))
    {
        save();
        return {{}, describePlayback()};
    }
    auto error = applyChosen (setup);
    // A device may refuse only the rate or the size. If 96000 Hz at 64 samples fails, a second try
    // with 0 and 0 leaves both to the manager, so the device can still play.
    if (error.isNotEmpty() && (setup.sampleRate > 0 || setup.bufferSize > 0))
    {
        setup.sampleRate = 0;
        setup.bufferSize = 0;
        error = applyChosen (setup);
    }
    // A device that did not open is never reported as a success, and the default one says so.
    if (wantsDefault && (error.isNotEmpty() || manager.getCurrentAudioDevice() == nullptr))
        error = "Could not open " + DeviceTypeNames::systemDefault +
                (error.isNotEmpty() ? " (" + error + ")" : juce::String());
    else if (manager.getCurrentAudioDevice() == nullptr)
        error = "Could not open " +
                (setup.outputDeviceName.isEmpty() ? DeviceTypeNames::systemDefault : setup.outputDeviceName) +
                (error.isNotEmpty() ? " (" + error + ")" : juce::String());
    if (error.isNotEmpty())
        return {error, error};

    // The retry above sets the rate to 0, so a rate that was refused does not count as chosen.
    // Once true, the flag stays true through later changes.
    rateChosen = rateChosen || (changeRate && setup.sampleRate > 0);
    save();
    return {{}, describePlayback()};
}

juce::String AudioDeviceSetup::describePlayback() const
{
    const auto setup = manager.getAudioDeviceSetup();
    auto text =
        "Playback: " + (setup.outputDeviceName.isEmpty() ? DeviceTypeNames::systemDefault : setup.outputDeviceName);
    // The setup holds what was asked for, the open device what it really runs at. The first serves
    // only while no device is open, and values of 0 are left out of the sentence.
    auto rate = setup.sampleRate;
    auto buffer = setup.bufferSize;
    if (auto* device = manager.getCurrentAudioDevice())
    {
        rate = device->getCurrentSampleRate();
        buffer = device->getCurrentBufferSizeSamples();
    }
    if (rate > 0)
        text << ", " << juce::roundToInt (rate) << " Hz";
    if (buffer > 0)
        text << ", " << buffer << " samples";
    // Unknown latency is negative and adds nothing. wholeMs adds the rounded parts: 10.4 ms in the
    // buffer and 10.4 ms in the sink give 20, though the total of 20.8 would round to 21.
    if (const auto latency = readServerLatency(); latency.totalMs >= 0.0)
        text << ", " << latency.wholeMs() << " ms latency";
    return text;
}

AudioDeviceSetup::ServerLatency AudioDeviceSetup::readServerLatency() const
{
    ServerLatency latency;
    platform::SoundServerPlayback playback;
    // The current device may be the hand-over's relay, so the one behind it is asked. On false the
    // fields keep their defaults of -1.
    if (platform::readSoundServerPlayback (deviceBehindHandover (manager.getCurrentAudioDevice()), playback))
    {
        latency.totalMs = playback.latencyMs;
        latency.bufferMs = playback.bufferMs;
        latency.sinkMs = playback.sinkMs;
        latency.underruns = playback.underruns;
    }
    return latency;
}

juce::String AudioDeviceSetup::applyKeepingOutput (juce::AudioDeviceManager& manager,
                                                   const juce::AudioDeviceManager::AudioDeviceSetup& wanted,
                                                   const juce::AudioDeviceManager::AudioDeviceSetup& before)
{
    const auto& input = wanted.inputDeviceName;
    // An input with the same name as the output skips this check and goes straight to the manager.
    // A refusal here leaves the running output untouched.
    if (auto* type = manager.getCurrentDeviceTypeObject(); type != nullptr && input.isNotEmpty() &&
                                                           input != wanted.outputDeviceName &&
                                                           !type->getDeviceNames (true).contains (input))
        return "Could not open " + input;
    auto error = manager.setAudioDeviceSetup (wanted, true);
    if (manager.getCurrentAudioDevice() == nullptr && before.outputDeviceName.isNotEmpty())
    {
        auto output = before;
        // The earlier setup may have held an input too, and that could fail again, so only its
        // output is opened. The result of this reopening is not reported: the caller is told about
        // the input that failed.
        output.inputDeviceName = {};
        output.useDefaultInputChannels = false;
        output.inputChannels.clear();
        manager.setAudioDeviceSetup (output, true);
        if (error.isEmpty())
            error = "Could not open " + input;
    }
    return error;
}

AudioDeviceSetup::Outcome AudioDeviceSetup::openTakeInput (const juce::String& inputName)
{
    const auto before = manager.getAudioDeviceSetup();
    auto setup = before;
    setup.inputDeviceName = inputName;
    // Users see labels while the manager needs device names, so the label is looked up. One that
    // matches nothing is tried as a device name itself.
    for (const auto& input : recordableInputs())
        if (input.label == inputName)
            setup.inputDeviceName = input.deviceName;
    setup.useDefaultInputChannels = true;
    setup.useDefaultOutputChannels = true;

    // A device can open without an error and still deliver no input, so the active channels are
    // counted instead of trusting the empty error text.
    auto hasInput = [this]
    {
        auto* device = manager.getCurrentAudioDevice();
        return device != nullptr && device->getActiveInputChannels().countNumberOfSetBits() > 0;
    };

    auto error = applyKeepingOutput (manager, setup, before);
    if (!hasInput())
    {
        // The second try names input channels 0 and 1 outright and leaves rate and size to the
        // manager, for devices that gave no input with the default channels or the output's
        // settings.
        setup.useDefaultInputChannels = false;
        setup.inputChannels.clear();
        setup.inputChannels.setRange (0, 2, true);
        setup.sampleRate = 0;
        setup.bufferSize = 0;
        error = applyKeepingOutput (manager, setup, before);
    }
    if (error.isNotEmpty() || !hasInput())
    {
        // The output may be running with an input named but silent, so the input is taken out
        // before the failure is told.
        releaseTakeInput();
        // A text that already begins "Could not open " may carry the manager's device name, so it
        // is built again with the label the caller passed. Other errors go through unchanged, and
        // a silent failure gets the same sentence.
        const auto text =
            error.isNotEmpty() && !error.startsWith ("Could not open ") ? error : "Could not open " + inputName;
        return {text, text};
    }
    return {};
}

juce::String AudioDeviceSetup::releaseTakeInput()
{
    auto setup = manager.getAudioDeviceSetup();
    // With no input in the setup nothing is applied, so a call without a take does not disturb the
    // output.
    if (setup.inputDeviceName.isEmpty() && !setup.useDefaultInputChannels && setup.inputChannels.isZero())
        return {};
    setup.inputDeviceName = {};
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    // With an ASIO type the output channels already set are kept; the other types go back to their
    // default channels.
    if (!DeviceTypeNames::isAsio (manager.getCurrentAudioDeviceType()))
        setup.useDefaultOutputChannels = true;
    return applyChosen (setup);
}

juce::StringArray AudioDeviceSetup::getPlaybackItems() const
{
    juce::StringArray items{DeviceTypeNames::systemDefault};
    if (auto* type = manager.getCurrentDeviceTypeObject())
    {
        type->scanForDevices();
        items.addArray (type->getDeviceNames (false));
    }
    return items;
}

int AudioDeviceSetup::getSelectedPlaybackIndex() const
{
    const auto name = manager.getAudioDeviceSetup().outputDeviceName;
    const auto items = getPlaybackItems();
    // Item 0 is a label and not a device, so the search starts at 1. With items "System default",
    // "A" and "B", the name "B" gives 2.
    for (int i = 1; i < items.size(); ++i)
        if (items[i] == name)
            return i;
    return 0;
}

std::vector<InputChoice::RecordableInput> AudioDeviceSetup::recordableInputs() const
{
    std::vector<InputChoice::RecordableInput> inputs;
    auto* type = manager.getCurrentDeviceTypeObject();
    if (type == nullptr)
        return inputs;
    type->scanForDevices();
    const auto names = type->getDeviceNames (true);
    // ALSA names alone do not say which card they belong to, so the capture hints go along with
    // them. For other types the listed name is used as it is.
    if (type->getTypeName() == DeviceTypeNames::alsa)
    {
        std::vector<InputChoice::CaptureHint> hints;
        for (const auto& [id, description] : platform::alsaCaptureHints())
            hints.push_back ({id, description});
        return InputChoice::recordableAlsaInputs (names, hints);
    }
    for (const auto& name : names)
        inputs.push_back ({name, name});
    return inputs;
}

bool AudioDeviceSetup::inputReachesSoundServer (const juce::String& inputName) const
{
    auto* type = manager.getCurrentDeviceTypeObject();
    if (inputName.isEmpty() || type == nullptr)
        return false;
    // Every input of the server's own type is a stream of its own; one it no longer lists records
    // the server's default source, and never takes the output device with it.
    if (type->getTypeName() == DeviceTypeNames::soundServer)
        return InputChoice::isRealInput (inputName);
    if (type->getTypeName() != DeviceTypeNames::alsa)
        return false;
    // The label is turned back into its PCM id, as that is what ALSA can be asked about. An input
    // that is no longer listed counts as not served.
    for (const auto& input : recordableInputs())
        if (input.label == inputName)
            return platform::alsaPcmReachesSoundServer (input.pcmId);
    return false;
}

juce::String AudioDeviceSetup::soundServerSourceFor (const juce::String& inputName) const
{
    return usesSoundServer() ? platform::soundServerSourceFor (inputName) : juce::String();
}

juce::StringArray AudioDeviceSetup::getInputDeviceNames() const
{
    juce::StringArray labels;
    // The labels keep the order of the list they come from, and openTakeInput and
    // inputReachesSoundServer look them up in a fresh list by exact match.
    for (const auto& input : recordableInputs())
        labels.add (input.label);
    return labels;
}
