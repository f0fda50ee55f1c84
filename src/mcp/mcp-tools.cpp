/*
 * Defines the tools an AI client can call and the functions that carry them out on the engine.
 * Each row of a table joins a tool's name, description and argument schema to one work function. A
 * wrapper around each of them first makes sure the program is still there, then checks the
 * arguments by the schema, and only then calls the work. The answer is a plain sentence or list,
 * with isError telling a refusal from a result, so the work functions can leave the types of their
 * arguments to the wrapper and check only what depends on the engine's present state.
 */
#include "mcp/ai-control.h"

#include "app/app-info.h"
#include "mcp/mcp-tool-arguments.h"
#include "mcp/mcp-tool-schemas.h"

namespace
{
using Work = std::function<juce::String (McpEngine&, const juce::var&, bool&)>;

// Sets the flag and hands the text back, so a refusal is a single return statement and cannot
// forget the flag.
juce::String fail (bool& isError, const juce::String& text)
{
    isError = true;
    return text;
}

juce::String getState (McpEngine& engine, const juce::var&, bool&)
{
    const auto& clips = engine.getClipList();
    const int picked = engine.getPickedClip();
    juce::StringArray lines;
    lines.add ("Tundrel " + getDisplayVersion());
    lines.add (juce::String ("Areas: browser ") + (engine.isBrowserHidden() ? "off" : "on") + ", modular " +
               (engine.isModularMode() ? "on" : "off"));
    lines.add (juce::String ("Playing: ") + (engine.isPreviewPlaying() ? "yes" : "no"));
    lines.add ("Clips: " + juce::String (clips.size()));
    // The range is checked before at() is called, so a pick of -1 or one past the end reads as
    // "none".
    if (picked >= 0 && picked < clips.size())
        lines.add ("Picked clip: " + juce::String (picked) + " " + clips.at (picked)->name);
    else
        lines.add ("Picked clip: none");
    return lines.joinIntoString ("\n");
}

// The number before each name is the clip's row, counted from 0, which is what select_clip and
// export_clips take. A ready clip of one and a half seconds named Kick in the first row reads "0.
// Kick (1.50 s)".
juce::String listClips (McpEngine& engine, const juce::var& arguments, bool&)
{
    const auto& clips = engine.getClipList();
    if (clips.isEmpty())
        return "The clip list is empty.";
    // The limit may be larger than the list, so the loop stops at whichever ends first: with 3
    // clips and a limit of 200 it writes rows 0 to 2.
    const int lines = mcp::listLineCount (arguments);
    juce::String text;
    for (int i = 0; i < juce::jmin (lines, clips.size()); ++i)
    {
        const auto* clip = clips.at (i);
        // A row with no sound of its own (still downloading or taken, or failed) says so.
        const bool sounds =
            clip->audio != nullptr &&
            (clip->state == ClipState::ready || clip->state == ClipState::saved || clip->state == ClipState::saving);
        text << i << ". " << clip->name << " ("
             << (sounds ? juce::String (clip->lengthSeconds, 2) + " s" : clipStateText (*clip)) << ")\n";
    }
    return text;
}

juce::String selectClip (McpEngine& engine, const juce::var& arguments, bool& isError)
{
    const auto& clips = engine.getClipList();
    const auto pick = mcp::readClipPick (arguments, clips.size());
    if (pick.row < 0)
        return fail (isError, pick.failure);
    const int index = pick.row;
    // The id and the name are copied out before the pick, so the answer does not depend on what
    // picking does to the list.
    const auto id = clips.idAt (index);
    const auto name = clips.at (index)->name;
    engine.pickClip (id);
    return "Picked " + name + ".";
}

// The command's own sentence is the answer; whether the command was taken tells whether it
// failed, not the sound, which starts a moment later.
juce::String play (McpEngine& engine, const juce::var&, bool& isError)
{
    isError = !engine.play();
    return engine.getStatusText();
}

// Leaves isError as it came: a stop is not reported as a failure, and the engine's status text is
// the whole answer.
juce::String stop (McpEngine& engine, const juce::var&, bool&)
{
    engine.stop();
    return engine.getStatusText();
}

juce::String exportClips (McpEngine& engine, const juce::var& arguments, bool& isError)
{
    const auto& clips = engine.getClipList();
    // Rows are turned into ids here because the engine exports by id. When no id comes out, the
    // request is refused before the engine is asked.
    juce::StringArray ids;
    for (const int row : mcp::readExportRows (arguments, clips.size()))
        ids.add (clips.idAt (row));
    if (ids.isEmpty())
        return fail (isError, "None of those indexes is a clip.");

    // Whether the export was taken is judged by the count of running ones: 2 before and 3 after is
    // a success, still 2 is an error. The count must therefore be read before exportClips.
    const int before = engine.runningExports();
    engine.exportClips (ids);
    isError = engine.runningExports() <= before;
    return engine.getStatusText();
}
} // namespace

// The tools are returned by value and hold only a weak pointer to this object's shared cell, so
// they may outlive it and still answer.
std::vector<McpServer::Tool> AiControl::registerMcpTools()
{
    using mcp::makeObjectSchema;
    using mcp::makePropertySchema;

    // "On" means shown for the areas, while the engine's setters for them ask whether to hide,
    // hence the negations; modular mode takes the value as it is. Mode "clips" with on false calls
    // setAreaHidden (clips, true) and answers "clips is off.". A mode added to the schema below
    // needs a branch here too, or it ends in the last refusal.
    auto setMode = [] (McpEngine& program, const juce::var& arguments, bool& isError) -> juce::String
    {
        const auto [mode, on] = mcp::readModeChoice (arguments);
        if (mode == "modular")
            program.setModularMode (on);
        else if (mode == "browser")
            program.setBrowserHidden (!on);
        else if (mode == "clips")
            program.setAreaHidden (McpEngine::Area::clips, !on);
        else if (mode == "devices")
            program.setAreaHidden (McpEngine::Area::devices, !on);
        else if (mode == "export")
            program.setAreaHidden (McpEngine::Area::exportRow, !on);
        else
            return fail (isError, "No mode named " + mode + ".");
        return mode + " is " + (on ? "on" : "off") + ".";
    };

    // The schema can only tell that the url is a text. What kind of address it is gets decided
    // here, before the browser sees it.
    auto openPage = [] (McpEngine& program, const juce::var& arguments, bool& isError) -> juce::String
    {
        const auto url = mcp::readPageAddress (arguments);
        if (url.isEmpty())
            return fail (isError, "No address.");
        if (!mcp::isOpenableAddress (url))
            return fail (isError, "Only web addresses (http or https) or a site's name can be opened.");
        program.openPage (url);
        return "Opening " + url + ".";
    };

    struct Entry
    {
        const char* name;
        const char* description;
        juce::var schema;
        Work work;
    };
    // The schema of select_clip gives the index no upper bound, because the list's length is known
    // only at the call; selectClip compares it with the list then.
    const std::vector<Entry> entries{
        {"get_state", "What Tundrel shows now: its areas, playback, the picked clip, and how many clips there are.",
         makeObjectSchema ({}, {}), getState},
        {"list_clips", "The clip list: each clip's index, name, and length.",
         makeObjectSchema ({{"limit", mcp::makeIntegerSchema ("The most clips to list (default 200).", 1, 5000)}}, {}),
         listClips},
        {"select_clip", "Picks a clip in the list by its index (from list_clips), as a click on it would.",
         makeObjectSchema ({{"index", mcp::makeIntegerSchema ("The clip's index.", 0)}}, {"index"}), selectClip},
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
        // Every tool's arguments are checked here, by its schema, before the tool reads them.
        tool.run = [weak = std::weak_ptr<AiControl*> (self), work = entry.work,
                    schema = entry.schema] (const juce::var& arguments, bool& isError) -> juce::String
        {
            // Each test reads through the one before it, so their order matters: the cell may be
            // gone, its pointer may be null, or the engine may be closing. The locked pointer
            // keeps the cell alive until the call returns.
            const auto controls = weak.lock();
            if (controls == nullptr || *controls == nullptr || (*controls)->engine.isClosing())
                return fail (isError, "Tundrel is closing.");
            if (const auto problem = mcp::argumentProblem (schema, arguments); problem.isNotEmpty())
                return fail (isError, problem);
            return work ((*controls)->engine, arguments, isError);
        };
        tools.push_back (std::move (tool));
    }
    return tools;
}
