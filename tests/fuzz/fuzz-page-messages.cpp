// Page messages as the page host hands them on, one JSON text per line, each routed with a sender
// of its own (top frame or not, local page or not, edit keys' channel or not, by the line's place);
// captures go on to the assembler and its decoders.
#include "fuzz-support.h"

#include "page/capture-assembler.h"
#include "page/page-message.h"
#include "platform/untrusted-input.h"

namespace
{
struct Rows final : page::CaptureRows
{
    std::map<juce::String, juce::String> states;
    juce::String rowState (const juce::String& id) override
    {
        auto it = states.find (id);
        return it == states.end() ? juce::String() : it->second;
    }
    void insertCapturingRow (const page::CaptureInfo& info) override { states[info.id] = "capturing"; }
    void setRowState (const juce::String& id, const juce::String& state) override { states[id] = state; }
    // A small computer's room for one sound: what declares more is refused, as the program does.
    juce::int64 roomForSound() override { return (juce::int64)256 << 20; }
    void addCapturedClip (const page::CaptureInfo& info, SharedAudioBuffer, std::shared_ptr<const juce::MemoryBlock>,
                          const juce::StringPairArray&) override
    {
        states[info.id] = "ready";
    }
};

struct Sink final : page::PageMessageSink
{
    explicit Sink (page::CaptureAssembler& a) : assembler (a) {}
    void captureBegin (const juce::var& p) override { assembler.begin (p, now); }
    void captureChunk (const juce::var& p) override { assembler.chunk (p, now); }
    void captureEnd (const juce::var& p) override { assembler.end (p); }
    void downloadLinkedAudio (const page::LinkedAudioRequest&) override {}
    void pageDownloadStarted (const juce::String&, const juce::String&) override {}
    void pageDownloadEnded (const juce::String&) override {}
    void showPageInfo (const juce::String&) override {}
    void ownLevelReported (float, bool) override {}
    void directTakeRequested (const juce::String&, const juce::String&, const juce::String&, bool) override {}
    void pageLocationChanged() override {}
    void editCommand (page::EditCommand) override {}

    page::CaptureAssembler& assembler;
    juce::uint32 now = 1;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    Rows rows;
    page::CaptureAssembler assembler (rows);
    Sink sink (assembler);
    page::PageMessageRouter router (sink);

    juce::StringArray lines;
    lines.addLines (fuzz::text (data, size));
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto payload = parseUntrustedJson (lines[i]);
        router.handlePageMessage (payload, {(i & 1) == 0, (i & 2) != 0, (i & 4) != 0});
        sink.now += 4000;
        assembler.sweepStale (sink.now);
    }
    return 0;
}
