/*
 * Boils a list of clips, or one clip, down to a 64-bit number, so two states can be compared
 * without keeping both. The stored fields go through a running hash, followed by the identity,
 * length and rate of the clip's sound; the samples are not read, so a change within a buffer of
 * the same length does not show. The identity rests on a buffer address, carried over when a sound
 * moves to another buffer, so a print means something only within the run that made it. Moves wait
 * in a queue and are taken in, under the lock, before identities are looked up.
 */
#include "engine/work-files.h"

#include "clips/clip-list-file.h"

#include <cstring>
#include <unordered_set>

// What a work file holds of the list, printed: equal prints need no save, and a clip whose print
// moved since the start was changed.

namespace
{
// A 64-bit FNV-1a over a clip's fields as the clip list stores them, walked as values, in a
// fraction of the time their JSON text takes. Still some tens of microseconds a clip: a save
// prints on the disk pool.
struct FieldPrint
{
    juce::uint64 hash = 14695981039346656037ull;

    void bytes (const void* data, size_t size)
    {
        for (auto* b = static_cast<const unsigned char*> (data); size-- > 0; ++b)
            hash = (hash ^ *b) * 1099511628211ull;
    }
    // Hashes the value's bytes as they lie in memory, so its type counts too: a 5 passed as a
    // 64-bit integer feeds eight bytes, a char tag feeds one.
    template <typename Number> void number (Number value) { bytes (&value, sizeof (value)); }
    // The length in UTF-8 bytes goes in first, so neighbouring texts cannot run together: "ab"
    // then "c" feeds 2, ab, 1, c, while "a" then "bc" feeds 1, a, 2, bc.
    void text (const juce::String& s)
    {
        const auto utf8 = s.toRawUTF8();
        const auto size = std::strlen (utf8);
        number ((juce::uint64)size);
        bytes (utf8, size);
    }

    // A tag ahead of the content keeps kinds apart: 5 prints the same as an int or an int64, but
    // not as a double. Nested calls leave topLevel false, so a "session" property deeper down
    // still counts.
    void value (const juce::var& v, bool topLevel = false)
    {
        if (auto* object = v.getDynamicObject())
        {
            static const juce::Identifier session ("session");
            number ('o');
            for (const auto& property : object->getProperties())
            {
                // Where the sound is stored is not what the clip is.
                if (topLevel && property.name == session)
                    continue;
                text (property.name.toString());
                value (property.value);
            }
            number ('}');
        }
        else if (auto* items = v.getArray())
        {
            number ('a');
            number ((juce::int64)items->size());
            for (const auto& item : *items)
                value (item);
        }
        else if (v.isBool())
            number (static_cast<bool> (v) ? 'T' : 'F');
        else if (v.isInt() || v.isInt64())
        {
            number ('i');
            number (static_cast<juce::int64> (v));
        }
        else if (v.isDouble())
        {
            number ('d');
            number (static_cast<double> (v));
        }
        else if (v.isString())
        {
            number ('s');
            text (v.toString());
        }
        else if (auto* block = v.getBinaryData())
        {
            number ('b');
            number ((juce::uint64)block->getSize());
            bytes (block->getData(), block->getSize());
        }
        else
            number (v.isVoid() ? 'v' : 'u');
    }
};
} // namespace

// The result runs parallel to clips, one identity per index. A single hold of the lock covers the
// walk, so the identities come from one state of the aliases.
std::vector<WorkFiles::SoundAliases::Identity> WorkFiles::identitiesOf (SharedAliases& aliases,
                                                                        const std::vector<ClipRecord>& clips)
{
    std::vector<SoundAliases::Identity> identities;
    identities.reserve (clips.size());
    const std::lock_guard<std::mutex> hold (aliases.lock);
    aliases.takeWaiting();
    for (const auto& clip : clips)
        identities.push_back (aliases.aliases.identityOf (clip.audio.get()));
    return identities;
}

juce::int64 WorkFiles::printOf (const std::vector<ClipRecord>& clips, SharedAliases& aliases)
{
    const auto identities = identitiesOf (aliases, clips);
    return printOf (clips, &identities);
}

// One hash runs through the whole list, so moving a clip to another row changes the print. An
// empty list gives the hash's start value, not 0. Without identities a sound goes by its bare
// address, as identityOf treats a buffer it has no record of.
juce::int64 WorkFiles::printOf (const std::vector<ClipRecord>& clips,
                                const std::vector<SoundAliases::Identity>* identities)
{
    jassert (identities == nullptr || identities->size() == clips.size());
    FieldPrint print;
    for (size_t i = 0; i < clips.size(); ++i)
    {
        const auto& clip = clips[i];
        print.value (clipToVar (clip), true);
        const auto identity = identities != nullptr
                                  ? (*identities)[i]
                                  : SoundAliases::Identity{'a', (juce::pointer_sized_int)clip.audio.get()};
        print.number (identity.first);
        print.number (identity.second);
        print.number ((juce::int64)clipAudioLength (clip));
        print.number (clip.sampleRate);
    }
    return (juce::int64)print.hash;
}

// mergeRestored compares this with the print takeRestoreBase made of the same clip, so both sides
// must leave out the same fields.
juce::int64 WorkFiles::clipPrintOf (const ClipRecord& clip, const SoundAliases::Identity& identity)
{
    // What the program reads of a clip on its own (tempo, key, kind, the info texts) is no change
    // of the user's, unless the user typed it.
    auto fields = clipToVar (clip);
    auto* object = fields.getDynamicObject();
    for (const auto* derived : {"analysisDetailed", "lengthText", "rateText", "quality", "bitText"})
        object->removeProperty (derived);
    // With bpmEdited false, a tempo read as 120 and later as 121 leaves the print alone; with it
    // true, the same step moves the print.
    if (!clip.bpmEdited)
        object->removeProperty ("bpm");
    if (!clip.keyEdited)
        object->removeProperty ("key");
    if (!clip.kindEdited)
        object->removeProperty ("kind");
    FieldPrint print;
    print.value (fields, true);
    print.number (identity.first);
    print.number (identity.second);
    print.number ((juce::int64)clipAudioLength (clip));
    print.number (clip.sampleRate);
    return (juce::int64)print.hash;
}

// The letter parts two buffers that had one address at different times: 'n' marks a buffer found
// where a recorded original has since been freed, so it does not pass for that original.
WorkFiles::SoundAliases::Identity WorkFiles::SoundAliases::identityOf (const juce::AudioBuffer<float>* sound) const
{
    const auto address = (juce::int64) (juce::pointer_sized_int)sound;
    if (sound == nullptr)
        return {'a', 0};
    // A live moved sound is the buffer at its address: two live buffers never share one.
    if (const auto alias = byMoved.find (sound); alias != byMoved.end() && !alias->second.moved.expired())
        return alias->second.printedAs;
    if (const auto original = originals.find (address); original != originals.end() && original->second.expired())
        return {'n', address};
    return {'a', address};
}

// Moves chain: if A went to B and B now goes to C, B is already printed as A, so C is too. Pairs
// must therefore be added in the order the moves happened.
void WorkFiles::SoundAliases::add (const SharedAudioBuffer& before, const SharedAudioBuffer& after)
{
    if (before == nullptr || after == nullptr || before == after)
        return;
    const auto printedAs = identityOf (before.get());
    // emplace leaves an existing entry alone, so an address whose recorded buffer has died stays
    // marked as reused until prune drops it.
    originals.emplace ((juce::pointer_sized_int)before.get(), before);
    byMoved[after.get()] = Alias{after, printedAs};
}

// Dead aliases go first, because the survivors decide which originals stay: an expired original is
// still needed while a live moved sound prints under its address.
void WorkFiles::SoundAliases::prune()
{
    std::unordered_set<juce::int64> named;
    for (auto alias = byMoved.begin(); alias != byMoved.end();)
    {
        if (alias->second.moved.expired())
            alias = byMoved.erase (alias);
        else
        {
            named.insert (alias->second.printedAs.second);
            ++alias;
        }
    }
    for (auto original = originals.begin(); original != originals.end();)
        original = named.count (original->first) == 0 ? originals.erase (original) : std::next (original);
}

// Takes no lock itself: identitiesOf calls it with the lock held. When nothing waits, pruning is
// put off as well.
void WorkFiles::SharedAliases::takeWaiting()
{
    if (waiting.empty())
        return;
    size_t count = 0;
    for (const auto& moved : waiting)
        count += moved.size();
    aliases.prune();
    aliases.byMoved.reserve (aliases.byMoved.size() + count);
    aliases.originals.reserve (aliases.originals.size() + count);
    for (const auto& moved : waiting)
        for (const auto& [before, after] : moved)
            aliases.add (before, after);
    waiting.clear();
}
