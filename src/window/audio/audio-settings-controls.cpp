/*
 * Opens, wires and closes the audio settings window and carries the choices made in its panel to
 * the device operations. A driver, output, rate or buffer choice first passes the recording check,
 * then goes to the setup object, and its outcome runs through afterDeviceChange, which informs the
 * main window, sets the status and refreshes the panel. An input choice goes straight to the
 * selectInput link. The window owns the panel, so the raw panel pointer is valid just as long as
 * the window is. A close asked for from inside the window is posted to the message queue, because
 * it destroys the object that asked.
 */
#include "window/audio/audio-settings-controls.h"
#include "ui/focus-claim.h"
#include "ui/window-owner.h"

#include "audio/input-choice.h"
#include "window/audio/audio-settings-window.h"

AudioSettingsControls::AudioSettingsControls (AudioDeviceSetup& setupToUse, juce::AudioDeviceManager& devicesToUse,
                                              StatusSink& statusToUse, ModuleHost& hostToUse, Links linksToUse)
    : setup (setupToUse), devices (devicesToUse), status (statusToUse), host (hostToUse),
      links (std::move (linksToUse)), playbackStatus (setup, status)
{
}

// Close calls still in the message queue test this flag before they use the object, so it turns
// false before the teardown starts.
AudioSettingsControls::~AudioSettingsControls()
{
    *alive = false;
    closeAudioSettings();
}

void AudioSettingsControls::showAudioSettings()
{
    // A running take alone keeps the window shut. An armed recording lets it open, and
    // refuseWhileRecording then turns down its device choices.
    if (links.isRecording && links.isRecording())
    {
        status.setStatus (stopRecordingForSettings, StatusKind::failure);
        return;
    }
    if (window != nullptr)
    {
        window->toFront (true);
        panel->refresh();
        return;
    }

    auto newPanel = std::make_unique<AudioSettingsPanel>();
    // Taken before the move below, which leaves newPanel null.
    panel = newPanel.get();
    wirePanel (*panel);
    // closeAudioSettings must undo this registration while the panel still exists.
    devices.addChangeListener (panel);
    window =
        std::make_unique<AudioSettingsWindow> (std::move (newPanel), &host.getWindowComponent().getLookAndFeel(),
                                               [this, weak = std::weak_ptr<bool> (alive)]
                                               {
                                                   // The close button calls this from within the
                                                   // window, so closing at once would delete the window
                                                   // and this callback while both still run.
                                                   juce::MessageManager::callAsync (
                                                       [this, weak]
                                                       {
                                                           if (auto token = weak.lock(); token != nullptr && *token)
                                                               closeAudioSettings();
                                                       });
                                               });
    window->centreAroundComponent (&host.getWindowComponent(), window->getWidth(), window->getHeight());
    window->setVisible (true);
    keepInFrontOfOwner (*window, host.getWindowComponent());
    // The panel's keyPressed gets Escape through keyboard focus, which a component that is not
    // showing cannot hold.
    if (panel->isShowing())
        claimKeyboardFocus (*panel);
}

void AudioSettingsControls::closeAudioSettings()
{
    // The order matters: the listener leaves while the panel is alive, and the pointer is cleared
    // before the window deletes the panel. With nothing open the call has no effect.
    if (panel != nullptr)
        devices.removeChangeListener (panel);
    panel = nullptr;
    window = nullptr;
}

bool AudioSettingsControls::refuseWhileRecording()
{
    const bool recording =
        (links.isRecording && links.isRecording()) || (links.armedRecordingRuns && links.armedRecordingRuns());
    if (!recording)
        return false;
    status.setStatus (stopRecordingForSettings, StatusKind::failure);
    // The combo already displays the refused choice; the refresh puts it back to the device in
    // use.
    if (panel != nullptr)
        panel->refresh();
    return true;
}

// The main window's boxes show the device now in use, and what listens to the input gets it back.
void AudioSettingsControls::afterDeviceChange (const juce::String& text, bool succeeded)
{
    if (links.deviceChanged)
        links.deviceChanged (succeeded);
    if (text.isNotEmpty())
        status.setStatus (text, succeeded ? StatusKind::news : StatusKind::failure);
    if (succeeded)
        playbackStatus.follow();
    // Runs after a failure too, so the boxes drop a choice that did not take effect.
    if (panel != nullptr)
        panel->refresh();
}

void AudioSettingsControls::wirePanel (AudioSettingsPanel& p)
{
    p.readView = [this]
    {
        return readAudioSettingsView (
            setup, InputChoice::buildItems (setup.getInputDeviceNames(), links.chosenInput ? links.chosenInput() : "",
                                            links.isDesktopAudioOn && links.isDesktopAudioOn()));
    };
    p.readLatency = [this] { return describeLatency (setup); };
    auto apply = [this] (const AudioDeviceSetup::Outcome& outcome)
    { afterDeviceChange (outcome.status.isNotEmpty() ? outcome.status : outcome.error, outcome.succeeded()); };
    p.onDriverChosen = [this, apply] (const juce::String& type)
    {
        if (!refuseWhileRecording())
            apply (setup.changeDeviceType (type));
    };
    p.onOutputChosen = [this, apply] (const juce::String& name)
    {
        // The arguments pair a flag with a value for output, rate and buffer; a false flag marks
        // the value after it as a mere filler.
        if (!refuseWhileRecording())
            apply (setup.applyOutputSetup (true, name, false, 0.0, false, 0));
    };
    p.onRateChosen = [this, apply] (double rate)
    {
        if (!refuseWhileRecording())
            apply (setup.applyOutputSetup (false, {}, true, rate, false, 0));
    };
    p.onBufferChosen = [this, apply] (int size)
    {
        if (!refuseWhileRecording())
            apply (setup.applyOutputSetup (false, {}, false, 0.0, true, size));
    };
    p.onInputChosen = [this] (const juce::String& input)
    {
        if (links.selectInput)
            links.selectInput (input);
    };
    p.onCloseRequested = [this, weak = std::weak_ptr<bool> (alive)]
    {
        juce::MessageManager::callAsync (
            [this, weak]
            {
                if (auto token = weak.lock(); token != nullptr && *token)
                    closeAudioSettings();
            });
    };
    if (links.attachInputMenu)
        links.attachInputMenu (p.getInputBox());
    // Fills the boxes for the first time, so it has to follow the setting of readView, without
    // which refresh returns at once.
    p.refresh();
}
