/*
 * Builds a snapshot of the device state, shows it in five combo boxes with a latency row and an
 * explaining text, and reports the user's choices through callbacks. refresh pulls a new view
 * through readView and refills the boxes, while the refreshing flag keeps their change handlers
 * quiet. Choices travel the other way: a handler turns the selected item id back into a name or a
 * value from the stored view and hands it to the owner. Ids are list indexes plus one, except in
 * the input box, whose items bring their own. A timer renews the latency text between refreshes.
 */
#include "window/audio/audio-settings-window.h"

#include "audio/device-type-names.h"

#include <cmath>

const juce::String AudioSettingsPanel::explanation{
    "PulseAudio plays through the desktop's sound server (PulseAudio, or PipeWire's server) at the rate of the "
    "output it plays to, sharing the card with other programs; the latency above is what the server holds of this "
    "app's sound, on average. Use it to listen while other apps play.\n\nALSA devices and JACK give this app the "
    "interface directly. That is the steadier clock for a "
    "microphone or line recording.\n\nA web page is captured in the browser, before it reaches the card. The page "
    "still plays through the system default device. A direct ALSA device or JACK can take the card from the browser "
    "when the desktop is using that same card."};

// The strict comparison keeps the earlier of two equal distances: for 44100 and 48000 with target
// 46050 both are 1950 away, and index 0 wins.
int nearestIndex (const juce::Array<double>& values, double target)
{
    int best = -1;
    for (int i = 0; i < values.size(); ++i)
        if (best < 0 || std::abs (values[i] - target) < std::abs (values[best] - target))
            best = i;
    return best;
}

AudioSettingsView readAudioSettingsView (AudioDeviceSetup& setup, const InputChoice::Items& inputs)
{
    AudioSettingsView view;
    auto& manager = setup.getManager();
    for (auto* type : manager.getAvailableDeviceTypes())
        if (type->getTypeName().isNotEmpty())
        {
            // The size before the add is the index this type is about to get, counted without the
            // unnamed types that are skipped. If no name matches, the selection stays 0.
            if (type->getTypeName() == manager.getCurrentAudioDeviceType())
                view.selectedType = view.types.size();
            view.types.add (type->getTypeName());
        }

    view.outputs = setup.getPlaybackItems();
    const auto current = manager.getAudioDeviceSetup();
    view.selectedOutput = setup.getSelectedPlaybackIndex();
    // Index 0 is "System default", yet the setup names a device, so that name is missing from the
    // list. With three items it is added as index 3 and selected, rather than showing the default
    // as chosen.
    if (view.selectedOutput == 0 && current.outputDeviceName.isNotEmpty())
    {
        view.outputs.add (current.outputDeviceName);
        view.selectedOutput = view.outputs.size() - 1;
    }
    // With no device open nothing plays: no item reads as the one in use, and each one, "System
    // default" too, is a choice that opens it.
    if (manager.getCurrentAudioDevice() == nullptr)
        view.selectedOutput = -1;
    view.inputs = inputs;

    // The stored setup gives the rate and size as long as no device is open; an open device
    // replaces them with what it really runs at.
    double rate = current.sampleRate;
    int size = current.bufferSize;
    if (auto* device = manager.getCurrentAudioDevice())
    {
        view.rates = device->getAvailableSampleRates();
        view.bufferSizes = device->getAvailableBufferSizes();
        rate = device->getCurrentSampleRate();
        size = device->getCurrentBufferSizeSamples();
    }
    // A device without a list, or no device at all, still leaves one item to show, provided the
    // value is above zero. Otherwise the list stays empty and nearestIndex gives -1.
    if (view.rates.isEmpty() && rate > 0)
        view.rates.add (rate);
    if (view.bufferSizes.isEmpty() && size > 0)
        view.bufferSizes.add (size);
    view.selectedRate = nearestIndex (view.rates, rate);
    juce::Array<double> sizes;
    for (auto s : view.bufferSizes)
        sizes.add (s);
    view.selectedBufferSize = nearestIndex (sizes, size);
    return view;
}

// Tries the sources in order: the server's measured figure, then a text for no device or a server
// that has not answered, and last a value worked out from the open device.
juce::String describeLatency (AudioDeviceSetup& setup)
{
    const auto server = setup.readServerLatency();
    if (server.totalMs >= 0.0)
    {
        juce::String text;
        text << server.wholeMs() << " ms";
        // Both parts have to be known before either is shown. Each is rounded by itself, so they
        // need not add up to the total exactly.
        if (server.bufferMs >= 0.0 && server.sinkMs >= 0.0)
            text << ": " << juce::roundToInt (server.bufferMs) << " ms in the stream, "
                 << juce::roundToInt (server.sinkMs) << " ms in the device";
        if (server.underruns > 0)
            text << "; " << server.underruns << (server.underruns == 1 ? " gap" : " gaps");
        return text;
    }
    auto* device = setup.getManager().getCurrentAudioDevice();
    if (device == nullptr)
        return "No device open";
    if (setup.usesSoundServer())
        return "Waiting for the sound server";
    const double rate = device->getCurrentSampleRate();
    // An unknown rate gives an empty text and keeps the divisions below from dividing by zero.
    if (rate <= 0.0)
        return {};
    // With 512 samples at 48000 Hz a block is 10.7 ms; an output latency of 256 samples makes (256
    // + 512) * 1000 / 48000 = 16 ms for the device.
    const double blockMs = device->getCurrentBufferSizeSamples() * 1000.0 / rate;
    const double deviceMs =
        (device->getOutputLatencyInSamples() + device->getCurrentBufferSizeSamples()) * 1000.0 / rate;
    return juce::String (juce::roundToInt (deviceMs)) + " ms as the device tells it (a block is " +
           juce::String (blockMs, 1) + " ms)";
}

bool isPlainEscape (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    return key.getKeyCode() == juce::KeyPress::escapeKey && !mods.isShiftDown() && !mods.isCtrlDown() &&
           !mods.isAltDown();
}

AudioSettingsPanel::AudioSettingsPanel()
{
    const char* names[] = {"Driver", "Output", "Input", "Sample rate", "Buffer"};
    // The names follow the order of the boxes array in resized, which pairs label and box by
    // index.
    for (int i = 0; i < 5; ++i)
    {
        labels[i].setText (names[i], juce::dontSendNotification);
        labels[i].setFont (juce::Font (14.5f));
        labels[i].setJustificationType (juce::Justification::centredLeft);
        labels[i].setColour (juce::Label::textColourId, juce::Colour (0xff9197a1));
        labels[i].setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        addAndMakeVisible (labels[i]);
    }
    for (auto* box : std::initializer_list<juce::ComboBox*>{&driverBox, &outputBox, &inputBox, &rateBox, &bufferBox})
        addAndMakeVisible (*box);
    for (auto* label : {&latencyLabel, &latencyValue})
    {
        label->setFont (juce::Font (14.5f));
        label->setJustificationType (juce::Justification::centredLeft);
        label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        addAndMakeVisible (*label);
    }
    latencyLabel.setText ("Latency", juce::dontSendNotification);
    latencyLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9197a1));
    latencyValue.setColour (juce::Label::textColourId, juce::Colour (0xffe7e9ea));
    setWantsKeyboardFocus (true);

    driverBox.onChange = [this]
    {
        if (!refreshing && onDriverChosen)
            onDriverChosen (driverBox.getText());
    };
    outputBox.onChange = [this]
    {
        // Id 1 is "System default" and id 0 means nothing is selected; both are reported as an
        // empty name.
        if (!refreshing && onOutputChosen)
            onOutputChosen (outputBox.getSelectedId() > 1 ? outputBox.getText() : juce::String());
    };
    inputBox.onBeforePopup = [this] { refresh(); };
    inputBox.onChange = [this]
    {
        if (!refreshing && onInputChosen)
            onInputChosen (inputBox.getSelectedId() > 1 ? InputChoice::normalise (inputBox.getText()) : juce::String());
    };
    rateBox.onChange = [this]
    {
        // With nothing selected the id is 0 and the index -1, which the range check below rejects.
        const auto index = rateBox.getSelectedId() - 1;
        if (!refreshing && onRateChosen && juce::isPositiveAndBelow (index, view.rates.size()))
            onRateChosen (view.rates[index]);
    };
    bufferBox.onChange = [this]
    {
        const auto index = bufferBox.getSelectedId() - 1;
        if (!refreshing && onBufferChosen && juce::isPositiveAndBelow (index, view.bufferSizes.size()))
            onBufferChosen (view.bufferSizes[index]);
    };
    setSize (540, 480);
    startTimer (500);
}

void AudioSettingsPanel::timerCallback()
{
    if (readLatency && isShowing())
        latencyValue.setText (readLatency(), juce::dontSendNotification);
}

void AudioSettingsPanel::refresh()
{
    if (!readView)
        return;
    // Set back when refresh returns, by whichever path, so handlers react to the user again
    // afterwards.
    const juce::ScopedValueSetter<bool> hold (refreshing, true);
    view = readView();

    auto fill = [] (juce::ComboBox& box, const juce::StringArray& items, int selected)
    {
        box.clear (juce::dontSendNotification);
        // Ids start at 1 because a combo box keeps 0 for no selection. A negative selected index
        // leaves the cleared box without a choice.
        for (int i = 0; i < items.size(); ++i)
            box.addItem (items[i], i + 1);
        if (selected >= 0)
            box.setSelectedId (selected + 1, juce::dontSendNotification);
    };
    fill (driverBox, view.types, view.selectedType);
    fill (outputBox, view.outputs, view.selectedOutput);

    // These items carry ids of their own, so fill, which numbers by position, does not suit them.
    inputBox.clear (juce::dontSendNotification);
    for (auto& item : view.inputs.items)
        inputBox.addItem (item.text, item.id);
    inputBox.setSelectedId (view.inputs.selectedId, juce::dontSendNotification);

    juce::StringArray rates, sizes;
    // Rounding affects the label alone: the rate handler looks the exact value up in view.rates by
    // index.
    for (auto r : view.rates)
        rates.add (juce::String (juce::roundToInt (r)) + " Hz");
    for (auto s : view.bufferSizes)
        sizes.add (juce::String (s) + " samples");
    fill (rateBox, rates, view.selectedRate);
    fill (bufferBox, sizes, view.selectedBufferSize);
    if (readLatency)
        latencyValue.setText (readLatency(), juce::dontSendNotification);
    repaint();
}

void AudioSettingsPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    g.setColour (juce::Colour (0xff9197a1));
    g.setFont (juce::Font (14.5f));
    g.drawFittedText (explanation, textArea, juce::Justification::topLeft, 12);
}

void AudioSettingsPanel::resized()
{
    // At 540 by 480 the inner area is 508 by 452. The text takes the bottom 188, from y 278, and
    // after a gap of 10 the rows have 254, of which six rows of 32 and five gaps of 8 use 232. In
    // a smaller panel the text gets its height first, and the jmin and jmax calls keep sizes from
    // going negative.
    const auto innerWidth = juce::jmax (0, getWidth() - 32), innerHeight = juce::jmax (0, getHeight() - 28);
    const auto textHeight = juce::jmin (innerHeight, 188);
    textArea = {16, 14 + innerHeight - textHeight, innerWidth, textHeight};
    const auto rest = innerHeight - textHeight;
    auto rows = juce::Rectangle<int> (16, 14, innerWidth, rest - juce::jmin (rest, 10));

    juce::ComboBox* boxes[] = {&driverBox, &outputBox, &inputBox, &rateBox, &bufferBox};
    for (int i = 0; i < 5; ++i)
    {
        // Each row gives 108 to the label and 8 to a gap; at the full width of 508 the box gets
        // the other 392.
        auto row = rows.removeFromTop (juce::jmin (rows.getHeight(), 32));
        labels[i].setBounds (row.removeFromLeft (juce::jmin (row.getWidth(), 108)));
        row.removeFromLeft (juce::jmin (row.getWidth(), 8));
        boxes[i]->setBounds (row);
        rows.removeFromTop (juce::jmin (rows.getHeight(), 8));
    }
    auto row = rows.removeFromTop (juce::jmin (rows.getHeight(), 32));
    latencyLabel.setBounds (row.removeFromLeft (juce::jmin (row.getWidth(), 108)));
    row.removeFromLeft (juce::jmin (row.getWidth(), 8));
    latencyValue.setBounds (row);
}

bool AudioSettingsPanel::keyPressed (const juce::KeyPress& key)
{
    // False passes the key on to other handlers. A plain Escape counts as used even when no close
    // callback is set.
    if (!isPlainEscape (key))
        return false;
    if (onCloseRequested)
        onCloseRequested();
    return true;
}

AudioSettingsWindow::AudioSettingsWindow (std::unique_ptr<AudioSettingsPanel> panel, juce::LookAndFeel* look,
                                          std::function<void()> onClose)
    : ToolWindow ("Audio settings", juce::Colour (0xff000000), juce::DocumentWindow::closeButton),
      closeCallback (std::move (onClose))
{
    setTitleBarHeight (32);
    setResizable (false, false);
    setUsingNativeTitleBar (false);
    // The look is borrowed, not owned, and the destructor detaches it again.
    setLookAndFeel (look);
    setColour (juce::DocumentWindow::textColourId, juce::Colour (0xffe7e9ea));
    // The window takes over the released panel and deletes it later. The true argument fits the
    // window to the panel's size, which is why the title bar height is set before this.
    setContentOwned (panel.release(), true);
}

// The window does not delete itself; its owner does that through the callback.
void AudioSettingsWindow::closeButtonPressed()
{
    if (closeCallback)
        closeCallback();
}
