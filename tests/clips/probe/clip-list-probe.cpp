// Saves a list of clips over and over into a library folder until it is killed.
// Usage: clip-list-probe <library folder> <clip count>
#include "clips/clip-list-file.h"

int main (int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const juce::File library (juce::String::fromUTF8 (argv[1]));
    const int count = juce::String (argv[2]).getIntValue();
    auto audio = makeSharedBuffer (1, 64);
    audio->clear();

    ClipListFile file (library);
    for (int round = 0;; ++round)
    {
        std::vector<ClipRecord> clips;
        for (int i = 0; i < count; ++i)
        {
            ClipRecord clip;
            clip.id = "c" + juce::String (i);
            clip.name = "Clip " + juce::String (i) + " round " + juce::String (round);
            clip.audio = audio;
            clip.sampleRate = 48000.0;
            clip.channels = 1;
            clip.sessionDirty = false; // the WAVs are written when missing
            clip.sessionFile = file.sessionFolder().getChildFile (sessionClipName (clip) + ".wav");
            clips.push_back (std::move (clip));
        }
        if (!file.save (clips))
            return 1;
        if (round == 0)
            std::printf ("ready\n"), std::fflush (stdout);
    }
}
