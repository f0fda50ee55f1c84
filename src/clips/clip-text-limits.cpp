/*
 * Cuts the texts of one clip record to the limit of their kind and words the sentence that reports
 * such cuts. holdClipTexts edits the record in place and gathers the cuts in one flag, so a single
 * shortened text makes it return true. Plain texts lose their tail, while the two settings texts
 * are parsed and written again.
 */
#include "clips/clip-text-limits.h"

#include "clips/clip-edit-values.h"
#include "clips/clip-fx-json.h"
#include "clips/clip-list-file.h"

namespace cliptext
{
// Sets cut but never clears it, so one flag can serve a run of calls and must start out false.
// With a limit of 200, a text of 200 characters comes back as it is and one of 201 loses its last.
juce::String held (const juce::String& text, int limit, bool& cut)
{
    // Counts no further than the limit: a text of 50 MB is not walked to its end.
    if ((int)text.getCharPointer().lengthUpTo ((size_t)limit + 1) <= limit)
        return text;
    cut = true;
    return text.substring (0, limit);
}
} // namespace cliptext

bool holdClipTexts (ClipRecord& clip)
{
    using namespace cliptext;
    bool cut = false;
    const auto hold = [&cut] (juce::String& text, int limit) { text = held (text, limit, cut); };
    hold (clip.id, maxIdLength);
    hold (clip.name, maxNameLength);
    hold (clip.pageTitle, maxPageTitleLength);
    hold (clip.pageUrl, maxPageUrlLength);
    hold (clip.description, maxDescriptionLength);
    hold (clip.kind, maxShortTextLength);
    hold (clip.lengthText, maxShortTextLength);
    hold (clip.rateText, maxShortTextLength);
    hold (clip.bitText, maxShortTextLength);
    hold (clip.key, maxKeyLength);
    hold (clip.quality, maxQualityLength);
    hold (clip.savedFile, maxPathLength);

    if ((int)clip.fileTags.size() > maxFileTags)
    {
        clip.fileTags.resize ((size_t)maxFileTags);
        cut = true;
    }
    for (auto& tag : clip.fileTags)
    {
        hold (tag.label, maxTagLabelLength);
        hold (tag.value, maxTagValueLength);
    }

    // What the program writes there is far shorter; a longer text keeps what it holds, said anew.
    if (held (clip.fxExtra, maxSettingsTextLength, cut) != clip.fxExtra)
    {
        FxSettings fx;
        parseClipFxText (clip.fxExtra, fx);
        // The second limit catches a rewritten text that is still too long.
        clip.fxExtra = writeClipFxText (fx).substring (0, maxSettingsTextLength);
    }
    // Here too held only tests the length and sets cut; its shortened text is not stored.
    if (held (clip.editStash, maxSettingsTextLength, cut) != clip.editStash)
        clip.editStash = clipEditStashText (parseClipEditStash (clip.editStash)).substring (0, maxSettingsTextLength);
    return cut;
}

// The figures come from the limit constants, so the sentence follows when a limit changes.
juce::String clipTextsCutText (int clips)
{
    if (clips <= 0)
        return {};
    return (clips == 1 ? juce::String ("1 clip had a text") : ClipListFile::countText (clips) + " clips had texts") +
           " longer than a clip keeps, cut to its first " + juce::String (cliptext::maxNameLength) +
           " characters for a name, " + ClipListFile::countText (cliptext::maxDescriptionLength) +
           " for a description and " + ClipListFile::countText (maxTagValueLength) + " for a tag.";
}
