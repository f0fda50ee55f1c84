#include "audio/output-gap-notice.h"

juce::String OutputGapNotice::heard (int underrunsSoFar, double nowMs, int blockFrames)
{
    if (underrunsSoFar < seen)
        seen = 0; // a new device counts from nothing
    for (; seen < underrunsSoFar; ++seen)
        gaps.push_back (nowMs);
    while (!gaps.empty() && nowMs - gaps.front() > windowMs)
        gaps.pop_front();
    if ((int)gaps.size() < gapsToTell || (told && nowMs - toldAtMs < quietMs))
        return {};
    told = true;
    toldAtMs = nowMs;
    const auto count = (int)gaps.size();
    gaps.clear();
    return "The sound server could not keep up with " + juce::String (blockFrames) +
           "-sample blocks: " + juce::String (count) + " gaps in " +
           juce::String (juce::roundToInt (windowMs / 1000.0)) +
           " seconds. A larger buffer in Audio settings gives it more time.";
}
