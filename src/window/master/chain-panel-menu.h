#pragma once

#include "window/master/chain-panel.h"

#include <functional>

namespace chainpanel
{
// Shows the menu; the chosen item goes on to the panel while it still exists.
inline void showMenuFor (ChainPanel& panel, juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                         std::function<void (ChainPanel&, int)> chosen)
{
    juce::WeakReference<ChainPanel> safe (&panel);
    menu.showMenuAsync (options,
                        [safe, chosen = std::move (chosen)] (int id)
                        {
                            if (auto* p = safe.get())
                                chosen (*p, id);
                        });
}
} // namespace chainpanel
