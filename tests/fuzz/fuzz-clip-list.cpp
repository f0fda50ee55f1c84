// clip-list.json in a library folder, read as the program does at start, and the session
// names the start's sweep finds in it (a damaged list is read as text for them).
#include "fuzz-support.h"

#include "clips/clip-list-file.h"
#include "clips/session-sweep.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto library = fuzz::scratch().getChildFile ("library");
    library.createDirectory();
    library.getChildFile ("clip-list.json").replaceWithData (data, size);
    ClipListFile file (library);
    // One short session WAV that the seeds' clips name ("c1.wav"), so their sounds are read too.
    static const bool sessionWritten = [&file]
    {
        juce::AudioBuffer<float> tone (1, 64);
        for (int i = 0; i < 64; ++i)
            tone.setSample (0, i, (float)(i % 8) / 8.0f);
        juce::WavAudioFormat wav;
        const auto target = file.sessionFolder().getChildFile ("c1.wav");
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (target.createOutputStream().release(), 48000.0, 1, 16, {}, 0));
        return writer != nullptr && writer->writeFromAudioSampleBuffer (tone, 0, 64);
    }();
    (void)sessionWritten;
    (void)sessionNamesInListText (textOfFile (library.getChildFile ("clip-list.json")));
    // A list the reader could not take is moved aside: each run starts without the last one's.
    const auto loaded = file.load();
    if (loaded.keptAside != juce::File())
        loaded.keptAside.deleteFile();
    return 0;
}
