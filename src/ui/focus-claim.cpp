#include "ui/focus-claim.h"

#include <utility>

namespace
{
// Watches the window's late hand-over for a second at most, then deletes itself.
class FocusClaim : private juce::FocusChangeListener, private juce::MouseListener, private juce::Timer
{
public:
    FocusClaim (juce::Component& c, std::function<void()> then, juce::Component* before)
        : component (&c), taken (std::move (then)), handedBefore (before)
    {
        // What the window hands the keys to when it hears of its focus: what it had when it lost
        // it, or itself.
        if (auto* peer = c.getPeer())
            handedOver = peer->getLastFocusedSubcomponent();
        juce::Desktop::getInstance().addFocusChangeListener (this);
        juce::Desktop::getInstance().addGlobalMouseListener (this);
        startTimer (1000);
    }

    ~FocusClaim() override
    {
        juce::Desktop::getInstance().removeFocusChangeListener (this);
        juce::Desktop::getInstance().removeGlobalMouseListener (this);
    }

private:
    void globalFocusChanged (juce::Component*) override
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        if (component == nullptr || !component->isShowing())
            return finish();
        if (focused == nullptr || focused == component.getComponent() || component->isParentOf (focused))
            return; // the window has yet to hand the keys over, or gave them here
        if (focused->getPeer() != component->getPeer() || !component->getWantsKeyboardFocus())
            return finish();
        const bool lateHandOver = focused == handedOver.getComponent() || focused == handedBefore.getComponent() ||
                                  focused == component->getTopLevelComponent();
        if (!lateHandOver)
            return finish();
        component->grabKeyboardFocus();
        if (taken)
            taken();
        finish();
    }

    // A press the user made chooses where the keys go.
    void mouseDown (const juce::MouseEvent&) override { finish(); }
    void timerCallback() override { finish(); }

    void finish()
    {
        if (std::exchange (finished, true))
            return;
        stopTimer();
        juce::Desktop::getInstance().removeFocusChangeListener (this);
        juce::Desktop::getInstance().removeGlobalMouseListener (this);
        juce::MessageManager::callAsync ([self = this] { delete self; });
    }

    bool finished = false;

    juce::Component::SafePointer<juce::Component> component;
    std::function<void()> taken;
    juce::Component::SafePointer<juce::Component> handedBefore, handedOver;
};
} // namespace

void claimKeyboardFocus (juce::Component& component, std::function<void()> taken)
{
    auto* before = juce::Component::getCurrentlyFocusedComponent();
    component.grabKeyboardFocus();
    if (taken)
        taken();
    new FocusClaim (component, std::move (taken), before);
}
