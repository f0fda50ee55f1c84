#pragma once

#include "platform/untrusted-input.h"

// Shared by the fuzz targets: the bytes as text, and a scratch folder in memory.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <unistd.h>

namespace fuzz
{
// Texts inside JSON reach the parsers as valid UTF-8 (the JSON reader writes them so);
// bytes that are not are taken one character each.
inline juce::String text (const uint8_t* data, size_t size)
{
    size = juce::jmin<size_t> (size, 1 << 24);
    const auto* chars = reinterpret_cast<const char*> (data);
    if (isStrictUtf8 (chars, size))
        return juce::String::fromUTF8 (chars, (int)size);
    juce::MemoryOutputStream out;
    for (size_t i = 0; i < size; ++i)
        if (data[i] != 0)
            out.appendUTF8Char ((juce::juce_wchar)data[i]);
    return out.toUTF8();
}

// One folder per process under /dev/shm (or the temporary folder), made once.
inline juce::File scratch()
{
    static const juce::File folder = []
    {
        juce::File base ("/dev/shm");
        if (!base.isDirectory())
            base = juce::File::getSpecialLocation (juce::File::tempDirectory);
        auto f = base.getChildFile ("tundrel-fuzz-" + juce::String ((int)::getpid()));
        f.createDirectory();
        return f;
    }();
    return folder;
}
} // namespace fuzz
