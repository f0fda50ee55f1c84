#include "drum-test-support.h"

#include <thread>

using namespace drumtest;

namespace
{
struct ChangeLog
{
    std::vector<DrumRack::Snapshot> records;
    void attach (DrumRack& rack)
    {
        rack.onChange = [this] (const DrumRack::Snapshot& before) { records.push_back (before); };
    }
};
} // namespace

TEST (DrumRackChanges, NestedBracketsMakeOneRecordHoldingTheOuterBefore)
{
    DrumRack rack;
    ChangeLog log;
    log.attach (rack);
    rack.beginChange();
    rack.setPadVolume (0, 0.5f);
    rack.setPadVolume (1, 0.25f);
    rack.endChange();
    ASSERT_EQ (log.records.size(), 1u);
    EXPECT_FLOAT_EQ (log.records[0].pads[0].volume, 1.0f);
    EXPECT_FLOAT_EQ (log.records[0].pads[1].volume, 1.0f);

    // An unmatched end does nothing.
    rack.endChange();
    EXPECT_EQ (log.records.size(), 1u);
}

TEST (DrumRackChanges, TolerancesDecideWhetherAChangeIsRecorded)
{
    DrumRack rack;
    ChangeLog log;
    log.attach (rack);
    rack.setPadVolume (2, 1.0f - 0.00001f); // within 0.0001: no record
    EXPECT_EQ (log.records.size(), 0u);

    auto sound = rack.getPadSound (2);
    sound.fine = 0.00001f; // compared exactly
    rack.setPadSound (2, sound);
    EXPECT_EQ (log.records.size(), 1u);

    // The same audio again is a new object, so a new record.
    const auto audio = tone (100);
    rack.setPadSample (3, audio, 48000.0, "A", {});
    rack.setPadSample (3, audio, 48000.0, "A", {});
    EXPECT_EQ (log.records.size(), 3u);
}

TEST (DrumRackChanges, RestoreBringsBackPadsPatternAndSelection)
{
    TempFolder temp;
    DrumRack rack;
    rack.setDataFolder (temp.folder);
    ChangeLog log;
    log.attach (rack);
    rack.setPadSample (0, tone (200), 44100.0, "Kick", {});
    rack.selectPad (4);
    rack.setStep (0, 0, 3, true);
    ASSERT_TRUE (rack.getStep (0, 0, 3));
    ASSERT_EQ (log.records.size(), 2u);

    rack.clearPad (0);
    EXPECT_FALSE (DrumRack::padFileName (temp.folder, 0).existsAsFile());
    // Undo of the clear writes the pad file again and selects the pad selected before it.
    rack.restoreSnapshot (log.records.back());
    EXPECT_TRUE (DrumRack::padFileName (temp.folder, 0).existsAsFile());
    EXPECT_EQ (rack.getPadName (0), "Kick");
    EXPECT_EQ (rack.getSelectedPad(), 4); // the clear had selected pad 0

    // Back to before the step: the step goes, the sample stays.
    rack.restoreSnapshot (log.records[1]);
    EXPECT_FALSE (rack.getStep (0, 0, 3));
    EXPECT_NE (rack.getPadSound (0).sample, nullptr);
    EXPECT_EQ (log.records.size(), 3u); // restoring made no records of its own
}

TEST (DrumRackChanges, RestoringAFreeGridSnapshotSwitchesTheGridWithoutRescaling)
{
    DrumRack rack;
    rack.setMeterAndGrid (4, 4, DrumRack::freeGrid, false);
    const auto freeSnapshot = rack.takeSnapshot();
    rack.setMeterAndGrid (4, 4, 16, false);
    rack.setStep (1, 0, 8, true);
    int reported = 0;
    rack.onGridChanged = [&] (int g) { reported = g; };
    auto s = freeSnapshot;
    s.pattern = rack.takeSnapshot().pattern;
    rack.restoreSnapshot (s);
    EXPECT_EQ (reported, DrumRack::freeGrid);
    EXPECT_EQ (rack.getStepsPerBar(), 64);
    EXPECT_TRUE (rack.getStep (1, 0, 8)); // not moved
}

TEST (DrumRackChanges, SnapshotEqualityTable)
{
    DrumRack::Snapshot a, b;
    EXPECT_TRUE (DrumRack::Snapshot::equals (a, b));
    b.pattern = std::make_shared<DrumPattern>();
    EXPECT_FALSE (DrumRack::Snapshot::equals (a, b)); // one pattern missing
    struct Case
    {
        const char* what;
        std::function<void (DrumRack::Snapshot&)> change;
        bool equal;
    } cases[] = {
        {"volume within tolerance", [] (auto& s) { s.pads[0].volume += 0.00005f; }, true},
        {"volume beyond", [] (auto& s) { s.pads[0].volume -= 0.001f; }, false},
        {"rate within 0.1", [] (auto& s) { s.pads[1].sampleRate = 0.05; }, true},
        {"name", [] (auto& s) { s.pads[1].name = "x"; }, false},
        {"reverse", [] (auto& s) { s.pads[1].reverse = true; }, false},
        {"grid", [] (auto& s) { s.grid = 8; }, false},
        {"selected", [] (auto& s) { s.selectedPad = 3; }, false},
        {"sample object", [] (auto& s) { s.pads[5].sample = std::make_shared<juce::AudioBuffer<float>>(); }, false},
    };
    for (auto& c : cases)
    {
        DrumRack::Snapshot x, y;
        c.change (y);
        EXPECT_EQ (DrumRack::Snapshot::equals (x, y), c.equal) << c.what;
    }
}

TEST (DrumRackHandover, AnEditIsHeardFromTheNextBlock)
{
    // A pad's sound changes while it plays: the next block plays the new level, and the voice
    // plays on from where it was.
    DrumRack rack;
    rack.setPadSample (0, dc (48000), 48000.0, "Hit", {});
    rack.triggerPad (0, 1.0f);
    Render r;
    r.run (rack, 512);
    EXPECT_FLOAT_EQ (r.pads.getMagnitude (0, 512), 0.5f); // the pad's level, panned centre
    const float started = rack.getPadPlayPosition (0);
    rack.setPadVolume (0, 0.5f);
    r.run (rack, 512);
    EXPECT_FLOAT_EQ (r.pads.getMagnitude (0, 0, 512), 0.25f);
    EXPECT_FLOAT_EQ (r.pads.getSample (0, 0), 0.25f);
    EXPECT_GT (rack.getPadPlayPosition (0), started);
}

TEST (DrumRackHandover, AReplacedSampleIsLetGoOnTheMessageThread)
{
    DrumRack rack;
    rack.setPadSample (0, dc (48000), 48000.0, "Hit", {});
    rack.triggerPad (0, 1.0f);
    Render r;
    r.run (rack, 512);
    std::weak_ptr<juce::AudioBuffer<float>> old = rack.getPadSound (0).sample;
    rack.setPadSample (0, dc (48000, 1, 0.25f), 48000.0, "Other", {});

    // The audio thread restarts the pad with the new sample: the old one must not die there.
    std::thread audio (
        [&]
        {
            rack.triggerPad (0, 1.0f);
            r.run (rack, 512);
        });
    audio.join();
    EXPECT_FALSE (old.expired()); // only queued (from the voice and from the state the audio thread played)
    EXPECT_GE (rack.pendingRetired(), 1);
    rack.tick();
    EXPECT_TRUE (old.expired());
    EXPECT_EQ (rack.pendingRetired(), 0);
}

TEST (DrumRackHandover, PaintingWhilePlayingLosesNoBlock)
{
    // The message thread takes the pattern as a panel does to paint while the audio thread plays
    // blocks at their own pace: no block waits for it or falls silent.
    DrumRack rack;
    rack.setPadSample (0, dc (480000), 48000.0, "Pad", {});
    rack.triggerPad (0, 1.0f);
    Render r;
    r.run (rack, 512);
    ASSERT_GT (r.pads.getMagnitude (0, 512), 0.0f);
    std::atomic<bool> stop{false};
    std::thread painter (
        [&]
        {
            while (!stop.load())
            {
                auto copy = rack.copyPattern();
                std::this_thread::sleep_for (std::chrono::milliseconds (3));
            }
        });
    int gaps = 0;
    juce::AudioBuffer<float> s (2, 512), p (2, 512);
    for (int block = 0; block < 300; ++block)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
        s.clear();
        p.clear();
        rack.renderDrumRack (s, p, 512, 48000.0, 120.0);
        gaps += p.getMagnitude (0, 512) == 0.0f ? 1 : 0;
    }
    stop = true;
    painter.join();
    EXPECT_EQ (gaps, 0);
}

TEST (DrumRackSetters, ClampsAndCompareRules)
{
    TempFolder temp;
    DrumRack rack;
    rack.setDataFolder (temp.folder);
    int records = 0;
    rack.onChange = [&] (const DrumRack::Snapshot&) { ++records; };
    rack.setPadAttack (3, 3.5f);
    EXPECT_EQ (rack.getPadSound (3).attack, 2.0f);
    rack.setPadAttack (3, -1.0f);
    EXPECT_EQ (rack.getPadSound (3).attack, 0.0f);
    rack.setPadPitch (0, 30);
    EXPECT_EQ (rack.getPadSound (0).pitch, 24);
    rack.setPadFine (0, -250.0f);
    EXPECT_EQ (rack.getPadSound (0).fine, -100.0f);

    rack.setPadRegion (1, 0.3f, 0.2f);
    rack.setPadLength (1, 0.5f);
    EXPECT_FLOAT_EQ (rack.getPadSound (1).length, 0.5f);
    rack.setPadLength (1, 0.9f);
    EXPECT_FLOAT_EQ (rack.getPadSound (1).length, 0.7f);
    rack.setPadRegion (2, 1.2f, 0.01f);
    EXPECT_FLOAT_EQ (rack.getPadSound (2).regionStart, 0.95f);
    EXPECT_FLOAT_EQ (rack.getPadSound (2).length, 0.05f);

    // Below the compare step: nothing stored, no record, but the file is written.
    rack.setPadSustain (4, 0.5f);
    const int before = records;
    const auto json = temp.folder.getChildFile ("rack.json");
    json.deleteFile();
    rack.setPadSustain (4, 0.500004f);
    EXPECT_EQ (rack.getPadSound (4).sustain, 0.5f);
    EXPECT_EQ (records, before);
    EXPECT_TRUE (json.existsAsFile());

    // Mono already held: no write at all.
    json.deleteFile();
    rack.setPadMono (5, false);
    EXPECT_FALSE (json.existsAsFile());

    // Both envelope ends as one record; a pad out of range changes nothing.
    records = 0;
    rack.setPadAttackRelease (6, 0.1f, 0.2f);
    EXPECT_EQ (records, 1);
    rack.setPadVolume (16, 0.1f);
    rack.setPadAttack (-1, 0.1f);
    EXPECT_EQ (records, 1);
}
