#include "window/clips/clip-table-panel.h"

#include <gtest/gtest.h>

// A narrow Name column shortens a row's name and keeps its state whole, so a failed fetch reads
// "gon… (fetch failed)" and not "gone.wav (f…".
TEST (ClipNameCell, TheStateKeepsItsRoomAndTheNameIsShortenedFirst)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const juce::Font font (13.5f);
    const juce::String name ("gone.wav"), state (" (fetch failed)");
    const auto width = [&font] (const juce::String& text) { return (int)std::ceil (font.getStringWidthFloat (text)); };
    const int both = width (name) + width (state);

    EXPECT_EQ (clipNameRoom (font, name, state, both + 40), both + 40) << "both fit: nothing to split";
    for (const int room : {both - 1, width (state) + 40})
    {
        const int nameRoom = clipNameRoom (font, name, state, room);
        EXPECT_LT (nameRoom, room);
        EXPECT_EQ (room - nameRoom, width (state)) << "the state keeps its width at " << room;
    }
    // Narrower than the state itself: the name keeps its first letters, the state gets the rest.
    const int tight = clipNameRoom (font, name, state, 40);
    EXPECT_GT (tight, 0);
    EXPECT_LT (tight, 40);
}
