#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Gives a component the keys, also while its window is still taking the display's focus (just
// opened, or back from a menu). The toolkit then hands the keys to what that window had before,
// once it hears of the focus, which would take them from a component focused meanwhile: the
// component takes them back from that one hand-over, and then runs `taken`. A click meanwhile
// goes where the user clicked. Message thread.
void claimKeyboardFocus (juce::Component& component, std::function<void()> taken = {});
