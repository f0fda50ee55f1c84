#pragma once

#include "platform/process-runner.h"
#include "rig/loopback-http-server.h"
#include "rig/message-loop.h"
#include "rig/run-tool.h"
#include "window/page/page-controls.h"

#include <cstring>
#include <functional>
#include <vector>

// What the page controls' tests, headless and in the window, send and read.
namespace pagetest
{
inline juce::var parse (const juce::String& json)
{
    return juce::JSON::parse (json);
}

// A mono sine of the given length as little-endian floats, the wire form of "f32".
inline juce::MemoryBlock sineBytes (double seconds, double frequency, double rate = 48000.0)
{
    const int n = (int)(seconds * rate);
    juce::MemoryBlock block ((size_t)n * 4);
    auto* f = static_cast<float*> (block.getData());
    for (int i = 0; i < n; ++i)
        f[i] = 0.5f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate);
    return block;
}

using rig::runTool;

inline std::vector<float> readRawFloats (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    std::vector<float> v (block.getSize() / 4);
    std::memcpy (v.data(), block.getData(), v.size() * 4);
    return v;
}

inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    return rig::runMessagesUntil (condition, timeoutMs);
}

// A "url" request as the capture script sends it from a page of the given address.
inline juce::String urlRequest (const juce::String& id, const juce::String& name, const juce::String& sourceUrl,
                                const juce::String& pageUrl)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("op", "url");
    o->setProperty ("id", id);
    o->setProperty ("name", name);
    o->setProperty ("pageUrl", pageUrl);
    o->setProperty ("pageTitle", "Local player");
    o->setProperty ("description", "A tone for the tests");
    o->setProperty ("sourceUrl", sourceUrl);
    o->setProperty ("loop", false);
    o->setProperty ("mime", "");
    return juce::JSON::toString (juce::var (o), true);
}

inline juce::String requestHeader (const rig::LoopbackHttpServer::Request& request, const juce::String& name)
{
    for (auto& key : request.headers.getAllKeys())
        if (key.equalsIgnoreCase (name))
            return request.headers[key];
    return {};
}

// Senders as the page host judges them: the top frame or a sub-frame of a page from elsewhere, the
// top frame of a page the user opened on this machine, and a key pressed in the top frame.
inline constexpr page::PageSender foreignTop{true, false, false}, foreignFrame{false, false, false},
    localTop{true, true, false}, keysTop{true, false, true};

// One page message; an "end" returns once its sound, decoded on the disk pool, has reached its row.
inline void send (PageControls& controls, const juce::String& json, const page::PageSender& sender)
{
    controls.handlePageMessage (parse (json), sender);
    rig::runMessagesUntil ([&controls] { return controls.getNumDecoding() == 0; }, 20000);
}

// One capture as the page script sends it: "begin", 24 KiB chunks, and "end" when asked.
inline void sendCapture (PageControls& controls, const juce::String& id, const juce::String& name,
                         const juce::MemoryBlock& bytes, bool withEnd, const page::PageSender& sender)
{
    send (
        controls,
        R"({"op":"begin","id":")" + id + R"(","format":"f32","name":")" + name +
            R"(","pageUrl":"https://sounds.example/bell","pageTitle":"Bells","sampleRate":48000,"channels":1,"frames":0})",
        sender);
    int seq = 0;
    for (size_t offset = 0; offset < bytes.getSize(); offset += 24576, ++seq)
    {
        const auto size = juce::jmin ((size_t)24576, bytes.getSize() - offset);
        const auto b64 = juce::Base64::toBase64 (static_cast<const char*> (bytes.getData()) + offset, size);
        send (controls,
              R"({"op":"chunk","id":")" + id + R"(","seq":)" + juce::String (seq) + R"(,"b64":")" + b64 + "\"}",
              sender);
    }
    if (withEnd)
        send (controls, R"({"op":"end","id":")" + id + R"(","count":)" + juce::String (seq) + "}", sender);
}
// What a test fixture of the page controls sends them, the way the page's scripts send it.
class PageMessageSender
{
public:
    virtual ~PageMessageSender() = default;
    virtual PageControls& controls() = 0;

    // An "end" returns once its sound, decoded on the disk pool, has reached its row.
    void send (const juce::String& json, const page::PageSender& sender = foreignTop)
    {
        pagetest::send (controls(), json, sender);
    }

    // One capture as the page script sends it: "begin", 24 KiB chunks, "end".
    void sendCapture (const juce::String& id, const juce::String& name, const juce::MemoryBlock& bytes,
                      bool withEnd = true)
    {
        pagetest::sendCapture (controls(), id, name, bytes, withEnd, foreignTop);
    }
};
} // namespace pagetest
