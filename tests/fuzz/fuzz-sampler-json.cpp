// The Sampler's sampler.json: any text read onto a settings record, written back and read again.
#include "fuzz-support.h"

#include "platform/untrusted-input.h"
#include "sampler/sampler-settings.h"

#include <cmath>

// Reads the text onto a settings record, traps if a value lies outside what the reader may leave
// there, then writes the record and reads it back. The first read may refuse its text; the second
// may not, as its text comes from the writer.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    SamplerSettings s;
    juce::String name;
    int keyBase = 48;
    SamplerFile::read (parseUntrustedJson (fuzz::text (data, size)), s, name, keyBase);
    // NaN fails both comparisons, so it counts as outside.
    auto within = [] (float v, float lo, float hi) { return v >= lo && v <= hi; };
    // The key base is a multiple of 12 or 116 itself: 108 passes, 110 traps.
    if (!within (s.level, 0, 1) || !within (s.start, 0, 0.999f) || !within (s.end, 0.001f, 1) || s.tune < -24 ||
        s.tune > 24 || s.root < 0 || s.root > 127 || !within (s.cutoff, 20, 20000) || !within (s.attack, 0.001f, 1) ||
        !within (s.release, 0.01f, 2) || !within (s.lfoRate, 0.1f, 20) || s.lfoTarget < -1 || s.lfoTarget > 2 ||
        s.lfoTarget == 1 || s.filterOn || s.drive != 0.0f || (s.reverse && s.bounce) || keyBase < 0 || keyBase > 116 ||
        (keyBase % 12 != 0 && keyBase != 116))
        __builtin_trap();
    // What was read writes out as a file that reads back the same.
    SamplerSettings again;
    juce::String name2;
    int keyBase2 = 0;
    if (!SamplerFile::read (parseUntrustedJson (SamplerFile::write (s, name, keyBase)), again, name2, keyBase2))
        __builtin_trap();
    // Level alone has a tolerance; the key base is held against its stored form, not against
    // keyBase itself.
    if (std::fabs (again.level - s.level) > 1.0e-6f || again.tune != s.tune || again.root != s.root || name2 != name ||
        keyBase2 != SamplerFile::storedKeyBase (keyBase) || again.end != s.end || again.cutoff != s.cutoff)
        __builtin_trap();
    return 0;
}
