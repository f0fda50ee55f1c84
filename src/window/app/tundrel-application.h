#pragma once

#include "window/app/main-content.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The kinds of window area a point can lie in, as a desktop's hit test names them.
enum class WindowControlKind
{
    client,
    caption,
    minimise,
    maximise,
    close,
    sizeTop,
    sizeLeft,
    sizeRight,
    sizeBottom,
    sizeTopLeft,
    sizeTopRight,
    sizeBottomLeft,
    sizeBottomRight
};

class TundrelApplication : public juce::JUCEApplication
{
public:
    explicit TundrelApplication (MainContentFactory makeContent);

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    // Quits once the content lets it (see MainContent::confirmClose); a request made while the
    // content still asks is the same request.
    void systemRequestedQuit() override;
    void unhandledException (const std::exception* e, const juce::String& sourceFile, int lineNumber) override;

    class MainWindow : public juce::DocumentWindow
    {
    public:
        // Tests make the window without a desktop peer.
        explicit MainWindow (const juce::String& title, bool addToDesktop = true);

        // The window area under a point in window coordinates.
        WindowControlKind findControlAtPoint (juce::Point<float> point) const;
        bool keyPressed (const juce::KeyPress& key) override;
        bool keyStateChanged (bool isKeyDown) override;
        void activeWindowStatusChanged() override;
        juce::BorderSize<int> getBorderThickness() override;
        void closeButtonPressed() override;
    };

private:
    MainContentFactory makeContent;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<juce::Timer> quitRequestPoller; // turns a quit signal into a normal quit
    std::unique_ptr<juce::Timer> frameFit;          // places the window again once its frame is known
    bool closeAsked = false;
};

// Where the main window opens: 1280 by 800, or what fits in the user area once the frame (the
// title bar and the borders) is added, centred in that area. The result is the window's own
// area, without the frame.
juce::Rectangle<int> startWindowArea (juce::Rectangle<int> userArea, juce::BorderSize<int> frame);

// The primary display's user area. Before the toolkit knows any display it is the screen's whole
// size, and 1280 by 800 when no server answers, so a start neither waits nor fails on it.
juce::Rectangle<int> primaryUserArea();

// The window-control kind under a point of a window of the given size, before
// the content is asked about captions; "client" when no edge test holds.
WindowControlKind windowEdgeKind (juce::Point<float> point, int width, int height);

// Applies the dark caption colours where the desktop supports them (no-op here).
void applyDarkCaption (juce::Component& window);

// "Unhandled error", the exception's text and its place, as logged.
juce::String describeUnhandledException (const std::exception* e, const juce::String& sourceFile, int lineNumber);
