/*
 * Lets the user pick or type a folder in a modal window and hands the result to a callback.
 * FolderChooserPanel works out the folder, makes it if needed and shows errors in place;
 * FolderChooser owns the window around it. Choose, Cancel, Escape and the close button all end in
 * FolderChooser::finish, which hides the window at once and answers in a later message. A
 * cancelled choice answers with an empty File.
 */
#include "ui/folder-chooser.h"
#include "ui/window-owner.h"

#include "ui/dark-window.h"

#include "app/make-folder.h"

#include <cmath>

namespace
{
constexpr int browserFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;

// The browser's own name box, where a folder's name or path is typed.
juce::TextEditor* nameBoxOf (juce::FileBrowserComponent& browser)
{
    // Looks through the direct children only and takes the first text editor; callers must allow
    // for null.
    for (auto* child : browser.getChildren())
        if (auto* box = dynamic_cast<juce::TextEditor*> (child))
            return box;
    return nullptr;
}
} // namespace

// A start that is not an existing folder, an empty one included, is replaced by the user's home.
FolderChooserPanel::FolderChooserPanel (const juce::File& start)
    : browser (browserFlags,
               start.isDirectory() ? start : juce::File::getSpecialLocation (juce::File::userHomeDirectory), nullptr,
               nullptr)
{
    browser.setFilenameBoxLabel ("Folder:");
    browser.addListener (this);
    // Enter chooses what the box names, as Choose does (the browser would only open it).
    if (auto* box = nameBoxOf (browser))
    {
        box->setTextToShowWhenEmpty ("This folder, a folder's name or a full path", juce::Colour (0xff8b98a5));
        box->onReturnKey = [this] { chooseNow(); };
        // An error speaks of the text it was raised for, so it goes as soon as that text is
        // edited.
        box->onTextChange = [this] { errorLabel.setText ({}, juce::dontSendNotification); };
    }
    errorLabel.setColour (juce::Label::textColourId, juce::Colour (0xffff7070));
    chooseButton.onClick = [this] { chooseNow(); };
    cancelButton.onClick = [this]
    {
        if (onCancel)
            onCancel();
    };
    for (auto* c : std::initializer_list<juce::Component*>{&browser, &errorLabel, &chooseButton, &cancelButton})
        addAndMakeVisible (c);
    // Setting the size runs resized(), and the window later takes its own size from this one.
    setSize (640, 460);
}

FolderChooserPanel::~FolderChooserPanel()
{
    browser.removeListener (this);
}

// The folder comes from the name box, not from the list's selection. An empty box means the folder
// being shown; with /data/music shown, "takes" gives /data/music/takes, while a full path ignores
// the shown folder. Each failure leaves the window open with a message and does not call onChosen.
void FolderChooserPanel::chooseNow()
{
    // Remembers the selection this attempt was made with, so that selectionChanged can tell a new
    // one from a repeat.
    picked = browser.getNumSelectedFiles() > 0 ? browser.getSelectedFile (0) : juce::File();
    const auto* box = nameBoxOf (browser);
    const auto typed = box != nullptr ? box->getText().trim() : juce::String();
    const auto root = browser.getRoot();
    juce::File folder = root;
    if (typed == "~" || typed.startsWith ("~/"))
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (typed.substring (1));
    else if (typed.isNotEmpty())
        folder = juce::File::isAbsolutePath (typed) ? juce::File (typed) : root.getChildFile (typed);

    if (folder.existsAsFile())
    {
        errorLabel.setText ("That is a file. Choose a folder.", juce::dontSendNotification);
        return;
    }
    if (!folder.isDirectory())
    {
        // A non-empty answer is shown as the message and ends this attempt before anything is made
        // on disk.
        if (const auto ask = askBeforeMakingFolder (folder, askedToMake); ask.isNotEmpty())
        {
            errorLabel.setText (ask, juce::dontSendNotification);
            return;
        }
        juce::String reason;
        if (!makeFolder (folder, reason))
        {
            errorLabel.setText ("Could not use that folder" + (reason.isNotEmpty() ? ": " + reason : juce::String()),
                                juce::dontSendNotification);
            return;
        }
    }
    // Cleared once a folder is accepted, so that a later attempt does not start from an earlier
    // question.
    askedToMake = juce::File();
    if (onChosen)
        onChosen (folder);
}

// The browser may report a selection that is the same as before. Comparing with picked keeps the
// message chooseNow has just set from being wiped by such a repeat.
void FolderChooserPanel::selectionChanged()
{
    const auto now = browser.getNumSelectedFiles() > 0 ? browser.getSelectedFile (0) : juce::File();
    if (now == picked)
        return;
    picked = now;
    errorLabel.setText ({}, juce::dontSendNotification);
}

bool FolderChooserPanel::keyPressed (const juce::KeyPress& key)
{
    // Matches Escape without modifiers. Returning true below keeps the key from also reaching the
    // window, which would close on it by itself.
    if (key != juce::KeyPress::escapeKey)
        return false;
    cancelButton.triggerClick();
    return true;
}

void FolderChooserPanel::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
}

void FolderChooserPanel::resized()
{
    // At 640 by 460 the row of buttons is 620 wide: Cancel takes x 546 to 630, Choose 454 to 538,
    // and the message gets 10 to 454. The browser keeps 406 of the height.
    auto area = getLocalBounds().reduced (10);
    auto buttons = area.removeFromBottom (28);
    cancelButton.setBounds (buttons.removeFromRight (84));
    buttons.removeFromRight (8);
    chooseButton.setBounds (buttons.removeFromRight (84));
    errorLabel.setBounds (buttons);
    area.removeFromBottom (6);
    browser.setBounds (area);
    // The browser's layout leaves its name box's label room for "file:" only: the box moves
    // right until "Folder:" reads whole.
    if (auto* box = nameBoxOf (browser))
        for (auto* child : browser.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child);
                label != nullptr && label->getAttachedComponent() == box)
            {
                const auto border = label->getBorderSize().getLeftAndRight();
                const int needed =
                    (int)std::ceil (label->getFont().getStringWidthFloat (label->getText())) + border + 4;
                const auto bounds = box->getBounds();
                // The attached label gets no more width than lies left of the box. The right edge
                // stays: a box from 50 to 600 with 62 needed becomes 62 to 600. The jmin stops the
                // width from going negative in a very narrow panel.
                if (bounds.getX() < needed)
                    box->setBounds (bounds.withLeft (juce::jmin (bounds.getRight(), needed)));
            }
}

namespace
{
struct FolderWindow final : ToolWindow
{
    FolderWindow (const juce::String& title, juce::LookAndFeel& look)
        : ToolWindow (title, juce::Colour (0xff000000), juce::DocumentWindow::closeButton, true)
    {
        styleDarkWindow (*this, look);
    }
    // Reached from the title bar's button and from ToolWindow's Escape handling.
    void closeButtonPressed() override
    {
        if (onClose)
            onClose();
    }
    std::function<void()> onClose;
};
} // namespace

FolderChooser::FolderChooser (const juce::String& titleToUse, const juce::File& startToUse)
    : title (titleToUse), start (startToUse)
{
}

// A finish() message may still be queued. It holds only a weak reference to this flag, so it drops
// its answer instead of touching a deleted chooser.
FolderChooser::~FolderChooser()
{
    *alive = false;
}

void FolderChooser::launchAsync (juce::Component* owner, std::function<void (const juce::File& folder)> done)
{
    // A second launch while the window exists is ignored, and its callback is never called.
    if (window != nullptr)
        return;
    callback = std::move (done);
    auto& look = owner != nullptr ? owner->getLookAndFeel() : juce::LookAndFeel::getDefaultLookAndFeel();
    auto frame = std::make_unique<FolderWindow> (title, look);
    auto content = std::make_unique<FolderChooserPanel> (start);
    // Not owned here: the window takes the panel over below, so this pointer is good only until
    // the window is reset.
    panel = content.get();
    panel->onChosen = [this] (const juce::File& folder) { finish (folder); };
    panel->onCancel = [this] { finish ({}); };
    frame->onClose = [this] { finish ({}); };
    frame->setContentOwned (content.release(), true);
    if (owner != nullptr)
        frame->centreAroundComponent (owner, frame->getWidth(), frame->getHeight());
    else
        frame->centreWithSize (frame->getWidth(), frame->getHeight());
    frame->setVisible (true);
    if (owner != nullptr)
        keepInFrontOfOwner (*frame, *owner);
    // Modal, as JUCE's chooser is: a click on the window under it brings the chooser back to
    // the front instead of hiding it there.
    frame->enterModalState (true);
    window = std::move (frame);
}

void FolderChooser::finish (const juce::File& folder)
{
    // Hidden but not yet deleted means the answer is on its way, so a second click or Escape
    // cannot answer twice.
    if (window == nullptr || !window->isVisible())
        return; // answered already
    // The window goes after the button that ended it has returned; the answer comes after that.
    window->exitModalState (0);
    window->setVisible (false);
    // The folder is captured by value, as the caller's File is gone by the time the message runs.
    juce::MessageManager::callAsync (
        [weak = std::weak_ptr<bool> (alive), this, folder]
        {
            if (auto a = weak.lock(); a == nullptr || !*a)
                return;
            window.reset();
            panel = nullptr;
            // The callback is moved to a local and the window is already gone, so the callback may
            // launch this chooser again or delete it.
            if (auto done = std::move (callback))
                done (folder);
        });
}
