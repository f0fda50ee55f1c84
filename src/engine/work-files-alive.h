#pragma once

#include "engine/work-files.h"

#include <memory>

namespace workfiles
{
inline juce::String productName()
{
    return "Tundrel";
}

// Runs the call when the work files are still there.
template <typename Call> void ifAlive (const std::weak_ptr<WorkFiles*>& token, Call&& call)
{
    if (auto self = token.lock(); self != nullptr && *self != nullptr)
        call (**self);
}
} // namespace workfiles
