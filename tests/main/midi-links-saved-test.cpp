#include "main-window-test.h"

#include "rig/message-loop.h"
#include "ui/module-host.h"
#include "window/keys/keys-controls.h"
#include "window/keys/keys-panel.h"
#include "window/notes/midi-map-overlay.h"
#include "window/notes/note-controls.h"

// Links a user saved with the last release name every MIDI-learnable control of the window by the
// place it had then: each must still find that control, though panels have moved and classes been
// renamed since. The table (data/midi-links-saved-by-be54b50.tsv) was written by that release's
// own window, every control it could learn, with the control's name and tooltip to know it by.
namespace
{
struct SavedPlace
{
    juce::String saved, now, said;
};

std::vector<SavedPlace> readSavedPlaces()
{
    std::vector<SavedPlace> places;
    juce::StringArray lines;
    rig::sourceDir().getChildFile ("tests/main/data/midi-links-saved-by-be54b50.tsv").readLines (lines);
    for (const auto& line : lines)
    {
        if (line.startsWith ("#") || line.isEmpty())
            continue;
        const auto fields = juce::StringArray::fromTokens (line, "\t", "");
        if (fields.size() < 3)
            continue;
        places.push_back ({fields[0], fields[1] == "=" ? fields[0] : fields[1], fields[2]});
    }
    return places;
}

// As the table says a control: its name, and the first 60 characters of its tooltip.
juce::String saidBy (juce::Component& control)
{
    juce::String tip;
    if (auto* client = dynamic_cast<juce::TooltipClient*> (&control))
        tip = client->getTooltip();
    return control.getName() + " | " + tip.substring (0, 60).replaceCharacters ("\n\t", "  ");
}
} // namespace

TEST_F (MainWindowTest, LinksSavedByTheLastReleaseFindEveryControlTheyNamed)
{
    const auto places = readSavedPlaces();
    ASSERT_GT (places.size(), 200u) << "the table is missing";

    juce::StringArray entries;
    for (size_t i = 0; i < places.size(); ++i)
        entries.add (juce::String ((int)i) + "=" + places[i].saved);
    auto& notes = main->getNoteControls();
    notes.getMidiMap().loadLinks (entries.joinIntoString ("|"));
    const auto& links = notes.getMidiMap().getLinks();
    ASSERT_EQ (links.size(), places.size());
    for (const auto& link : links)
        EXPECT_EQ (link.controlPath, places[(size_t)link.mapId].now)
            << "read from " << places[(size_t)link.mapId].saved;

    // The window as the table was taken: every module opened in turn, then each synth's editor.
    // A place is bound once its control is there and is the one the table names.
    std::vector<bool> bound (places.size(), false);
    auto bind = [&]
    {
        for (const auto& link : links)
        {
            auto* control = notes.getMapOverlay().findControl (link.controlPath);
            if (!bound[(size_t)link.mapId] && control != nullptr &&
                saidBy (*control) == places[(size_t)link.mapId].said)
                bound[(size_t)link.mapId] = true;
        }
    };
    auto pump = [] (int ms) { rig::runMessagesUntil ([] { return false; }, ms); };
    main->setSize (1800, 1100);
    bind();
    for (int module = 0; module < moduleCount; ++module)
    {
        main->setDeviceShown (module, true);
        pump (30);
        bind();
    }
    for (const int model : {1, 2})
    {
        main->getKeysControls().getViews().getKeysPanel().getModelButton (model).triggerClick();
        pump (100);
        bind();
    }
    for (size_t i = 0; i < places.size(); ++i)
        EXPECT_TRUE (bound[i]) << places[i].saved << " (" << places[i].said << ") bound to nothing as "
                               << places[i].now;
}
