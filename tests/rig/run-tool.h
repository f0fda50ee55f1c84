#pragma once

#include "platform/process-runner.h"

#include <utility>
#include <vector>

namespace rig
{
// Runs a tool that makes or reads a fixture (sox, ffmpeg, ffprobe, ...) to its end and collects
// its output. No clock stops it: a busy machine only makes it slower, and CTest's own time limit
// ends one that is stuck.
inline platform::ProcessRunner::Completion runTool (const juce::StringArray& arguments,
                                                    std::vector<std::pair<juce::String, juce::String>> environment = {})
{
    platform::ProcessRunner::Options options;
    options.arguments = arguments;
    options.environment = std::move (environment);
    return platform::ProcessRunner::run (options, -1);
}
} // namespace rig
