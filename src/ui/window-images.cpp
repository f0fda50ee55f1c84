/*
 * One singleton timer, created by the first keep(), calls markUsed every second until JUCE deletes
 * it at shutdown.
 */
#include "ui/window-images.h"

#include "ui/display-tick.h"

namespace
{
class Keeper final : private DisplayTimer, public juce::DeletedAtShutdown
{
public:
    // Well inside JUCE's 3 s, and slow enough that the windows still rest.
    Keeper() { startTimer (1000); }
    // DeletedAtShutdown deletes the object from outside the singleton code, so the stored instance
    // pointer has to be cleared here or it would dangle.
    ~Keeper() override { clearSingletonInstance(); }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (Keeper)

private:
    void timerCallback() override { windowImages::markUsed(); }
};

JUCE_IMPLEMENT_SINGLETON (Keeper)
} // namespace

namespace windowImages
{
void keep()
{
    Keeper::getInstance();
}

void markUsed()
{
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            if ((peer->getStyleFlags() & juce::ComponentPeer::windowHasTitleBar) != 0)
                peer->performAnyPendingRepaintsNow();
}
} // namespace windowImages
