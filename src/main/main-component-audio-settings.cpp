/*
 * Opens, refreshes and closes the audio settings window, and carries its choices to the device
 * setup. The menu calls showAudioSettings, which builds the panel, wires its callbacks and hands
 * it to the window. A driver, output, rate or buffer choice passes refuseWhileRecording, then
 * deviceSetup, then afterDeviceChange, which updates the boxes and the panel. The window owns the
 * panel, so the raw panel pointer is valid only while the window stands, and both are cleared
 * together. The shared alive flag lets posted closes find out that this object has gone.
 */
#include "main/main-component-audio-settings.h"

#include "audio/panels/audio-settings-window.h"
#include "main/main-component-audio-controls.h"
#include "main/main-component-device-edits.h"
#include "main/main-component-menus.h"

MainComponent::AudioSettingsControls::AudioSettingsControls (MainComponent& o) : owner (o)
{
    // The menu controls must exist by now; the hook holds a raw this, so the destructor takes it
    // back.
    owner.getMenuControls().openAudioSettings = [this] { showAudioSettings(); };
}

MainComponent::AudioSettingsControls::~AudioSettingsControls()
{
    *alive = false;
    // At teardown the menu controls may already be gone, so the pointer is tested rather than
    // fetched through the getter.
    if (owner.menuControls != nullptr)
        owner.menuControls->openAudioSettings = nullptr;
    closeAudioSettings();
}

void MainComponent::AudioSettingsControls::showAudioSettings()
{
    if (owner.getAudioControls().isRecording())
    {
        owner.setStatus (stopRecordingForSettings);
        return;
    }
    if (window != nullptr)
    {
        window->toFront (true);
        panel->refresh();
        return;
    }

    auto newPanel = std::make_unique<AudioSettingsPanel>();
    // The pointer is taken before the move below leaves newPanel empty.
    panel = newPanel.get();
    wirePanel (*panel);
    owner.getDeviceManager().addChangeListener (panel);
    window =
        std::make_unique<AudioSettingsWindow> (std::move (newPanel), &owner.getLookAndFeel(),
                                               [this, weak = std::weak_ptr<bool> (alive)]
                                               {
                                                   // Closing destroys the window that is making this
                                                   // call, so it is posted to run after the call has
                                                   // returned.
                                                   juce::MessageManager::callAsync (
                                                       [this, weak]
                                                       {
                                                           // Nothing of this object is touched until the token
                                                           // proves it still exists; after the destructor the
                                                           // lock gives null.
                                                           if (auto token = weak.lock(); token != nullptr && *token)
                                                               closeAudioSettings();
                                                       });
                                               });
    window->centreAroundComponent (&owner, window->getWidth(), window->getHeight());
    window->setVisible (true);
    if (panel->isShowing())
        panel->grabKeyboardFocus();
}

void MainComponent::AudioSettingsControls::closeAudioSettings()
{
    // The device manager keeps a plain pointer to its listener, so the panel is unhooked before
    // the window deletes it.
    if (panel != nullptr)
        owner.getDeviceManager().removeChangeListener (panel);
    panel = nullptr;
    window = nullptr;
}

// True means the caller must drop the change. The panel is refreshed so that a box already showing
// the refused choice can be read back from the setup.
bool MainComponent::AudioSettingsControls::refuseWhileRecording()
{
    auto& menus = owner.getMenuControls();
    // An empty std::function throws when called, so the armed check is tested for a target first.
    if (!owner.getAudioControls().isRecording() && !(menus.armedRecordingRuns && menus.armedRecordingRuns()))
        return false;
    owner.setStatus (stopRecordingForSettings);
    if (panel != nullptr)
        panel->refresh();
    return true;
}

// The main window's boxes show the device now in use, and what listens to the input gets it back.
void MainComponent::AudioSettingsControls::afterDeviceChange (const juce::String& status, bool succeeded)
{
    auto& audio = owner.getAudioControls();
    audio.refreshOutputChoices();
    audio.refreshInputChoices();
    auto& edits = owner.getDeviceEditControls();
    if (succeeded && edits.needsMicInput())
        edits.openMicInput (false);
    if (status.isNotEmpty())
        owner.setStatus (status);
    if (panel != nullptr)
        panel->refresh();
}

void MainComponent::AudioSettingsControls::wirePanel (AudioSettingsPanel& p)
{
    p.readView = [this]
    {
        auto& audio = owner.getAudioControls();
        return readAudioSettingsView (owner.deviceSetup,
                                      InputChoice::buildItems (owner.deviceSetup.getInputDeviceNames(),
                                                               audio.getChosenInput(), audio.isDesktopAudioOn()));
    };
    // Each callback holds its own copy of apply, since this local is gone when wirePanel returns.
    // An empty status falls back to the error text.
    auto apply = [this] (const AudioDeviceSetup::Outcome& outcome)
    { afterDeviceChange (outcome.status.isNotEmpty() ? outcome.status : outcome.error, outcome.succeeded()); };
    p.onDriverChosen = [this, apply] (const juce::String& type)
    {
        if (!refuseWhileRecording())
            apply (owner.deviceSetup.changeDeviceType (type));
    };
    p.onOutputChosen = [this, apply] (const juce::String& name)
    {
        // Each flag says whether the value after it is to be changed: a new rate goes in as false,
        // {}, true, rate, false, 0.
        if (!refuseWhileRecording())
            apply (owner.deviceSetup.applyOutputSetup (true, name, false, 0.0, false, 0));
    };
    p.onRateChosen = [this, apply] (double rate)
    {
        if (!refuseWhileRecording())
            apply (owner.deviceSetup.applyOutputSetup (false, {}, true, rate, false, 0));
    };
    p.onBufferChosen = [this, apply] (int size)
    {
        if (!refuseWhileRecording())
            apply (owner.deviceSetup.applyOutputSetup (false, {}, false, 0.0, true, size));
    };
    p.onInputChosen = [this] (const juce::String& input) { owner.getAudioControls().selectInput (input); };
    p.onCloseRequested = [this, weak = std::weak_ptr<bool> (alive)]
    {
        juce::MessageManager::callAsync (
            [this, weak]
            {
                if (auto token = weak.lock(); token != nullptr && *token)
                    closeAudioSettings();
            });
    };
    owner.attachInputMenu (p.getInputBox());
    // Comes after readView is set, so the first fill has a source.
    p.refresh();
}
