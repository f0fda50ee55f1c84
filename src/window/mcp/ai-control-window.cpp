/*
 * Lets the user switch the AI control server, set its port and handle its key, in a small tool
 * window. The panel keeps no settings of its own: each action goes to the host, and refresh then
 * reads the host's state back into the controls. The window owns the panel and reports its closing
 * through a callback. The host is held by reference, so it must outlive the window.
 */
#include "window/mcp/ai-control-window.h"

#include "mcp/mcp-settings.h"
#include "ui/dark-window.h"

namespace
{
const juce::Colour textColour{0xffe7e9ea};
const juce::Colour introColour{0xff9197a1};

void styleLabel (juce::Label& label, const juce::String& text, juce::Colour colour)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (13.0f));
    label.setColour (juce::Label::textColourId, colour);
}
} // namespace

AiControlPanel::AiControlPanel (AiControlHost& hostToUse) : host (hostToUse)
{
    styleLabel (introLabel,
                "Lets an AI app on this computer (Claude Code, Claude Desktop, or another that speaks MCP) see and "
                "control Tundrel: the clip list, playback, the shown areas, and the browser. Only this computer can "
                "reach it, and only with the key.",
                introColour);
    introLabel.setJustificationType (juce::Justification::topLeft);
    styleLabel (portLabel, "Port", textColour);
    styleLabel (keyLabel, "Key", textColour);
    styleLabel (statusLabel, {}, textColour);
    statusLabel.setJustificationType (juce::Justification::topLeft);

    portEditor.setInputRestrictions (5, "0123456789");
    // Return and loss of focus can both commit the same edit. The second commit finds the port
    // unchanged and only refreshes.
    portEditor.onReturnKey = [this] { commitPort(); };
    portEditor.onFocusLost = [this] { commitPort(); };

    keyEditor.setReadOnly (true);
    keyEditor.setCaretVisible (false);
    // The box shows bullets in place of the key, so the copy button takes the text from the host.
    keyEditor.setPasswordCharacter ((juce::juce_wchar)0x2022);

    copySetupButton.setTooltip ("The command that adds Tundrel to Claude Code. Other MCP apps take the address "
                                "http://127.0.0.1:<port>/mcp and the header Authorization: Bearer <key>.");

    enableToggle.onClick = [this]
    {
        // The toggle has already flipped when this runs, so its state is the wish. The refresh
        // then shows whether the server really runs, and the toggle goes back if it did not start.
        host.updateAiControl (enableToggle.getToggleState());
        refresh();
    };
    copyKeyButton.onClick = [this]
    {
        juce::SystemClipboard::copyTextToClipboard (host.getMcpKey());
        statusLabel.setText ("The key is copied.", juce::dontSendNotification);
    };
    newKeyButton.onClick = [this]
    {
        host.renewMcpKey();
        refresh();
        // Set after refresh, which would otherwise replace this message with the host's status.
        statusLabel.setText ("A new key. AI apps set up with the old one need the new one.",
                             juce::dontSendNotification);
    };
    copySetupButton.onClick = [this]
    {
        juce::SystemClipboard::copyTextToClipboard (host.makeClientSetupCommand());
        statusLabel.setText ("Copied. Paste it in a terminal to add Tundrel to Claude Code.",
                             juce::dontSendNotification);
    };

    for (juce::Component* c : std::initializer_list<juce::Component*>{&introLabel, &portLabel, &keyLabel, &statusLabel,
                                                                      &enableToggle, &portEditor, &keyEditor,
                                                                      &copyKeyButton, &newKeyButton, &copySetupButton})
        addAndMakeVisible (*c);

    setSize (560, 300);
    refresh();
}

// Writes the controls without notifications, so showing the state does not set off the click or
// edit handlers and change it again.
void AiControlPanel::refresh()
{
    enableToggle.setToggleState (host.isAiControlRunning(), juce::dontSendNotification);
    portEditor.setText (juce::String (host.getMcpPort()), false);
    keyEditor.setText (host.getMcpKey(), false);
    statusLabel.setText (host.getAiControlStatus(), juce::dontSendNotification);
}

void AiControlPanel::commitPort()
{
    const int typed = mcp::leadingInteger (portEditor.getText());
    // The host is called only for a real change. The refresh puts the host's port back into the
    // box, so a number it did not accept does not stay there.
    if (typed != host.getMcpPort())
        host.setMcpPort (typed);
    refresh();
}

void AiControlPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void AiControlPanel::resized()
{
    auto area = getLocalBounds().reduced (18, 14);
    // Takes a row off the top, cut to the height that is left, so rows in a low panel shrink to
    // nothing instead of overlapping. At 560 by 300 the area inside the margins is 272 high; the
    // rows and gaps before the status use 230, leaving room for its 40.
    const auto take = [&area] (int height) { return area.removeFromTop (juce::jmin (height, area.getHeight())); };

    introLabel.setBounds (take (64));
    take (8);
    enableToggle.setBounds (take (28));
    take (12);
    auto portRow = take (28);
    portLabel.setBounds (portRow.removeFromLeft (50));
    portEditor.setBounds (portRow.removeFromLeft (90));
    take (8);
    auto keyRow = take (28);
    keyLabel.setBounds (keyRow.removeFromLeft (50));
    newKeyButton.setBounds (keyRow.removeFromRight (90));
    keyRow.removeFromRight (6);
    copyKeyButton.setBounds (keyRow.removeFromRight (90));
    keyRow.removeFromRight (6);
    // The key box gets what the label and buttons leave: 282 pixels at the starting width.
    keyEditor.setBounds (keyRow);
    take (14);
    auto setupRow = take (30);
    copySetupButton.setBounds (setupRow.removeFromLeft (juce::jmin (260, setupRow.getWidth())));
    take (10);
    statusLabel.setBounds (take (40));
}

AiControlWindow::AiControlWindow (AiControlHost& host, juce::LookAndFeel& look, std::function<void()> onCloseToUse)
    : ToolWindow ("AI control (MCP)", juce::Colour (0xff000000), juce::DocumentWindow::closeButton, true),
      onClose (std::move (onCloseToUse))
{
    styleDarkWindow (*this, look);
    auto content = std::make_unique<AiControlPanel> (host);
    // The pointer is noted before release hands the panel to the window, which deletes it. The
    // last argument below fits the window to the panel's size.
    panel = content.get();
    setContentOwned (content.release(), true);
}

AiControlWindow::~AiControlWindow()
{
    // The panel is deleted while the window is still whole, and the look is let go before the base
    // classes are destroyed.
    clearContentComponent();
    setLookAndFeel (nullptr);
}

void AiControlWindow::closeButtonPressed()
{
    // The callback is copied into the message, so it stays valid even if it deletes this window,
    // and the button's own call has returned by then. With no callback the button does nothing.
    if (onClose)
        juce::MessageManager::callAsync (onClose);
}

std::unique_ptr<AiControlWindow> openAiControlWindow (AiControlHost& host, juce::LookAndFeel& look,
                                                      juce::Component* centreOver, std::function<void()> onClose)
{
    auto window = std::make_unique<AiControlWindow> (host, look, std::move (onClose));
    // The constructor has already sized the window to its content, so its width and height can be
    // used for centring. The caller owns the result.
    window->centreAroundComponent (centreOver, window->getWidth(), window->getHeight());
    return window;
}
