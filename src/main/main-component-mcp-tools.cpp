/*
 * Builds the tools an MCP client can call on the window and the functions that do their work. Each
 * work function takes the window, the call's arguments and an error flag, and returns a sentence
 * that serves as the answer whether the call succeeded or failed. registerMcpTools pairs those
 * functions with names, descriptions and argument schemas, then wraps each in a check that the
 * window still exists and is not closing. Clips are addressed by their index in the current list,
 * so indexes taken from one call can be stale by the next if the list changed.
 */
#include "main/main-component-audio-controls.h"
#include "main/main-component-browser-row.h"
#include "main/main-component-clips.h"
#include "main/main-component-mcp.h"

#include "app/app-info.h"
#include "main/pane-flags.h"
#include "mcp/mcp-tool-arguments.h"
#include "mcp/mcp-tool-schemas.h"
#include "ui/small-widgets.h"

namespace
{
using Work = std::function<juce::String (MainComponent&, const juce::var&, bool&)>;

// Lets a caller set the error flag and return its text in one return statement.
juce::String fail (bool& isError, const juce::String& text)
{
    isError = true;
    return text;
}

juce::String getState (MainComponent& owner, const juce::var&, bool&)
{
    const auto& clips = owner.getClipList();
    const int picked = owner.getClipControls().selectedClipIndex();
    juce::StringArray lines;
    lines.add ("Tundrel " + getDisplayVersion());
    lines.add (juce::String ("Areas: browser ") + (owner.getPaneFlags().browserHidden ? "off" : "on") + ", modular " +
               (owner.getLayout().isModularMode() ? "on" : "off"));
    lines.add (juce::String ("Playing: ") + (owner.getOutputStage().isPreviewPlaying() ? "yes" : "no"));
    lines.add ("Clips: " + juce::String (clips.size()));
    // The range test comes before at (picked), so an absent selection, or one past the end of the
    // list, reads as "none".
    if (picked >= 0 && picked < clips.size())
        lines.add ("Picked clip: " + juce::String (picked) + " " + clips.at (picked)->name);
    else
        lines.add ("Picked clip: none");
    return lines.joinIntoString ("\n");
}

juce::String listClips (MainComponent& owner, const juce::var& arguments, bool&)
{
    const auto& clips = owner.getClipList();
    // An empty list is an ordinary answer, so the error flag stays untouched.
    if (clips.isEmpty())
        return "The clip list is empty.";
    const int lines = mcp::listLineCount (arguments);
    juce::String text;
    // The smaller of the two counts wins: with a line count of 3 and five clips, indexes 0, 1 and
    // 2 are printed. The printed number is the row itself, counted from 0, which is what the
    // select and export tools take.
    for (int i = 0; i < juce::jmin (lines, clips.size()); ++i)
    {
        const auto* clip = clips.at (i);
        text << i << ". " << clip->name << " (" << juce::String (clip->lengthSeconds, 2) << " s)\n";
    }
    return text;
}

juce::String selectClip (MainComponent& owner, const juce::var& arguments, bool& isError)
{
    const auto& clips = owner.getClipList();
    const auto pick = mcp::readClipPick (arguments, clips.size());
    // A negative row means the arguments gave no usable clip; the reader's own failure text then
    // becomes the answer, and no lookup is made with that row.
    if (pick.row < 0)
        return fail (isError, pick.failure);
    const int index = pick.row;
    const auto id = clips.idAt (index);
    // The name is copied before the selection changes, so the reply does not depend on the clip
    // record staying in place afterwards.
    const auto name = clips.at (index)->name;
    owner.getClipControls().selectClipById (id, true, true);
    return "Picked " + name + ".";
}

// The command's own sentence is the answer; the transport's state after it tells whether it did.
juce::String play (MainComponent& owner, const juce::var&, bool& isError)
{
    owner.getAudioControls().play();
    isError = !owner.getOutputStage().isPreviewPlaying();
    return owner.getStatusText();
}

juce::String stop (MainComponent& owner, const juce::var&, bool& isError)
{
    owner.getAudioControls().stopTransport();
    // The reverse of play's test: the call fails if sound is still playing afterwards, so stopping
    // when nothing plays counts as success.
    isError = owner.getOutputStage().isPreviewPlaying();
    return owner.getStatusText();
}

juce::String exportClips (MainComponent& owner, const juce::var& arguments, bool& isError)
{
    const auto& clips = owner.getClipList();
    juce::StringArray ids;
    // Rows are turned into ids before anything is exported, because the export command takes ids.
    for (const int row : mcp::readExportRows (arguments, clips.size()))
        ids.add (clips.idAt (row));
    if (ids.isEmpty())
        return fail (isError, "None of those indexes is a clip.");

    auto& controls = owner.getClipControls();
    const int before = controls.runningExports();
    controls.exportSelectedClips (ids);
    // Success is judged by the number of running exports going up. With 2 running before, 3
    // afterwards is a success, while 2 is an error and the status text carries the reason. A
    // success says that an export has begun, not that its file is finished.
    isError = controls.runningExports() <= before;
    return owner.getStatusText();
}
} // namespace

std::vector<McpServer::Tool> MainComponent::McpControls::registerMcpTools()
{
    using mcp::makeObjectSchema;
    using mcp::makePropertySchema;

    // Captures the controls because the hide functions are members that can be replaced later;
    // they are looked up at the time of the call.
    auto setMode = [this] (MainComponent& o, const juce::var& arguments, bool& isError) -> juce::String
    {
        const auto [mode, on] = mcp::readModeChoice (arguments);
        // Stays at -1 for "browser" and "modular", which have branches of their own below and
        // never pass it to setAreaHidden.
        int area = -1;
        if (mode == "clips")
            area = PaneFlags::clipsId;
        else if (mode == "devices")
            area = PaneFlags::devicesId;
        else if (mode == "export")
            area = PaneFlags::exportId;
        else if (mode != "browser" && mode != "modular")
            return fail (isError, "No mode named " + mode + ".");

        // Modular mode goes straight to the window. The others need a hide function, so the
        // matching one is tested before it is called: an empty std::function would throw. The tool
        // speaks of "on" while these functions take "hidden", hence the negation: on = true calls
        // them with false.
        if (mode == "modular")
            o.setModularMode (on);
        else if (mode == "browser" ? !setBrowserHidden : !setAreaHidden)
            return fail (isError, "Tundrel cannot show or hide " + mode + " from here yet.");
        else if (mode == "browser")
            setBrowserHidden (!on);
        else
            setAreaHidden (area, !on);
        return mode + " is " + (on ? "on" : "off") + ".";
    };

    auto openPage = [this] (MainComponent& o, const juce::var& arguments, bool& isError) -> juce::String
    {
        const auto url = mcp::readPageAddress (arguments);
        if (url.isEmpty())
            return fail (isError, "No address.");
        // Runs after the empty check so that a missing address gets its own message.
        if (!mcp::isOpenableAddress (url))
            return fail (isError, "Only web addresses (http or https) or a site's name can be opened.");
        // A page opened in a hidden browser would not be seen, so the browser is shown first. If
        // no hide function is set, the page is still opened.
        if (o.getPaneFlags().browserHidden && setBrowserHidden)
            setBrowserHidden (false);
        auto& browser = o.getBrowserControls();
        // goToAddress takes no argument, so the address travels through the field, replacing
        // whatever was typed there.
        browser.getAddressField().setText (url, false);
        browser.goToAddress();
        return "Opening " + url + ".";
    };

    // One row of the table below; it keeps a tool's name, description, schema and work side by
    // side.
    struct Entry
    {
        const char* name;
        const char* description;
        juce::var schema;
        Work work;
    };
    const std::vector<Entry> entries{
        {"get_state", "What Tundrel shows now: its areas, playback, the picked clip, and how many clips there are.",
         makeObjectSchema ({}, {}), getState},
        {"list_clips", "The clip list: each clip's index, name, and length.",
         makeObjectSchema ({{"limit", makePropertySchema ("integer", "The most clips to list (default 200).")}}, {}),
         listClips},
        {"select_clip", "Picks a clip in the list by its index (from list_clips), as a click on it would.",
         makeObjectSchema ({{"index", makePropertySchema ("integer", "The clip's index.")}}, {"index"}), selectClip},
        {"play", "Plays the picked clip.", makeObjectSchema ({}, {}), play},
        {"stop", "Stops playback.", makeObjectSchema ({}, {}), stop},
        {"set_mode", "Turns one of Tundrel's areas on or off, as its icon on the menu row does.",
         makeObjectSchema ({{"mode", makePropertySchema ("string", "Which one.",
                                                         {"browser", "modular", "clips", "devices", "export"})},
                            {"on", makePropertySchema ("boolean", "On (true) or off (false).")}},
                           {"mode", "on"}),
         setMode},
        {"open_page", "Opens a web page in Tundrel's browser, to play and sample from.",
         makeObjectSchema ({{"url", makePropertySchema ("string", "The page's address.")}}, {"url"}), openPage},
        {"export_clips", "Saves clips to the save folder in the chosen format, by their indexes.",
         makeObjectSchema ({{"indexes", mcp::makeIntegerArraySchema ("The clips' indexes.")}}, {"indexes"}),
         exportClips},
    };

    std::vector<McpServer::Tool> tools;
    for (const auto& entry : entries)
    {
        McpServer::Tool tool;
        tool.name = entry.name;
        tool.description = entry.description;
        tool.inputSchema = entry.schema;
        // The work is copied into the lambda because the table is gone once this method returns.
        // The window is held through a SafePointer, which turns null when the component is
        // deleted, and that is tested before the pointer is dereferenced for the work.
        tool.run = [safe = juce::Component::SafePointer<MainComponent> (&owner),
                    work = entry.work] (const juce::var& arguments, bool& isError) -> juce::String
        {
            if (safe == nullptr || safe->isClosing())
                return fail (isError, "Tundrel is closing.");
            return work (*safe, arguments, isError);
        };
        tools.push_back (std::move (tool));
    }
    return tools;
}
