#pragma once

#include "analysis/file-tags.h"
#include "clips/clip-record.h"

// The most a clip keeps of each kind of text, one limit per kind whatever brought the text: a
// page, a sound file's tags, clip-list.json or a work file. A page's title and name are held to
// 200 characters and its description to 4,000 as they come; a file is held to the same.
namespace cliptext
{
constexpr int maxIdLength = 256; // a page's capture id
constexpr int maxNameLength = 200;
constexpr int maxPageTitleLength = 200;
constexpr int maxPageUrlLength = 2000;
constexpr int maxDescriptionLength = 4000;
constexpr int maxTagLabelLength = 48;
// Tag values and their count are the file tags' own (maxTagValueLength, maxFileTags).
constexpr int maxShortTextLength = 32; // the typed kind, length, rate and bit texts
constexpr int maxKeyLength = 24;
constexpr int maxQualityLength = 64;
// The FX extras and the stashed Edit values: a text past this is made again from what it holds.
constexpr int maxSettingsTextLength = 4000;
constexpr int maxPathLength = 4096;

// The text cut to limit characters; true in cut when it was longer.
juce::String held (const juce::String& text, int limit, bool& cut);
} // namespace cliptext

// Holds every text of the clip to its kind's limit, the id included; true when one was cut.
bool holdClipTexts (ClipRecord& clip);

// The one sentence a read says when texts of clips were cut ("1 clip had …"); empty for none.
juce::String clipTextsCutText (int clips);
