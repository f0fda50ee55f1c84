#pragma once

#include "ui/dark-window.h"
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Names the product, its version and its maker, with a link to the maker's site.
class AboutPanel : public juce::Component
{
public:
    // Shows the host and opens "https://" + host when clicked.
    class SiteLink : public juce::Component
    {
    public:
        SiteLink();

        void paint (juce::Graphics&) override;
        void mouseUp (const juce::MouseEvent&) override;

        // Opens the address; the default browser unless replaced.
        std::function<void (const juce::URL&)> openAddress;
    };

    AboutPanel();

    static juce::String siteHost();
    static juce::String titleText();
    static juce::String descriptionText();

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    SiteLink& getLink() noexcept { return link; }

    std::function<void()> onCloseRequest;

private:
    SiteLink link;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutPanel)
};

// The About window. It never deletes itself: closing posts onCloseRequest to
// the message thread, which runs only while the owner still exists.
class AboutWindow : public ToolWindow
{
public:
    AboutWindow (juce::Component* owner, std::unique_ptr<AboutPanel> content, juce::LookAndFeel& look,
                 std::function<void()> closeRequest);

    void closeButtonPressed() override;
    // The desktop focuses the window some time after it shows; the focus goes on to the panel, so
    // that Escape closes the window without a click first.
    void focusGained (FocusChangeType cause) override;

private:
    juce::Component::SafePointer<juce::Component> owner;
    std::function<void()> onCloseRequest;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutWindow)
};
