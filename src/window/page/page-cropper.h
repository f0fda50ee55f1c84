#pragma once

#include "page/page-crop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace page
{
// The thin bar above the page view: drag down to hide the top, double-click to show it.
class PageCropper : public juce::Component
{
public:
    explicit PageCropper (PageCrop& model);

    std::function<void()> onHoverEnd;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    PageCrop& model;
};
} // namespace page
