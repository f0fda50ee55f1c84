#include "engine/list-collector.h"

#include <juce_events/juce_events.h>

#include <cmath>

namespace list_collect
{
namespace
{
constexpr int attemptsAtMost = 3;

struct Gathering : std::enable_shared_from_this<Gathering>
{
    Gathering (ClipList& l, Options o, std::weak_ptr<void> a, Done d)
        : list (l), options (std::move (o)), alive (std::move (a)), done (std::move (d))
    {
    }

    void begin()
    {
        copy = std::make_shared<Copy>();
        copy->clips.reserve ((size_t)list.size());
        changes = list.getChangeCount();
        next = 0;
        lastId = {};
        ++attempts;
    }

    // Where the next slice starts: after the last record copied, wherever it is now; -1 when it
    // went (the rows after it can no longer be told from the rows before it).
    int resumeRow() const
    {
        const auto& records = list.getRecords();
        if (lastId.isEmpty())
            return 0;
        if (next > 0 && next <= records.size() && records[next - 1].id == lastId)
            return (int)next;
        const int found = list.indexOf (lastId);
        return found < 0 ? -1 : found + 1;
    }

    void take (const ClipRecord& clip)
    {
        copy->clips.push_back (clip);
        lastId = clip.id;
    }

    void slice()
    {
        // The list is counted from the first slice on, not from the call that asked for the copy.
        if (copy == nullptr)
            begin();
        if (list.getChangeCount() != changes)
        {
            copy->unchanged = false;
            if (options.exact)
            {
                // Another go from the top; the last goes through in this one turn.
                if (attempts < attemptsAtMost)
                    begin();
                else
                    wholeNow();
            }
        }
        auto row = resumeRow();
        if (row < 0)
        {
            // The last record copied went: the copy starts again from the top.
            if (attempts < attemptsAtMost)
                begin();
            else
                wholeNow();
            copy->unchanged = false;
            row = resumeRow();
        }
        const auto& records = list.getRecords();
        const auto started = juce::Time::getMillisecondCounterHiRes();
        auto index = (size_t)row;
        for (int counted = 0; index < records.size(); ++index)
        {
            take (records[index]);
            if (++counted % 64 == 0 && juce::Time::getMillisecondCounterHiRes() - started >= options.sliceMs)
            {
                ++index;
                break;
            }
        }
        next = index;
        if (next >= records.size())
        {
            auto whole = std::move (copy);
            auto tell = std::move (done);
            tell (std::move (whole));
            return;
        }
        later();
    }

    void later()
    {
        juce::MessageManager::callAsync (
            [self = shared_from_this()]
            {
                if (self->alive.expired() || (self->options.stillWanted && !self->options.stillWanted()))
                    return;
                self->slice();
            });
    }

    // Copies every record in this turn, as the list is now.
    void wholeNow()
    {
        const bool wasUnchanged = copy->unchanged;
        begin();
        copy->unchanged = wasUnchanged;
        for (const auto& clip : list.getRecords())
            take (clip);
        next = list.getRecords().size();
    }

    ClipList& list;
    Options options;
    std::weak_ptr<void> alive;
    Done done;
    std::shared_ptr<Copy> copy;
    juce::uint32 changes = 0;
    size_t next = 0;
    juce::String lastId;
    int attempts = 0;
};
} // namespace

void gather (ClipList& list, Options options, std::weak_ptr<void> alive, Done done)
{
    const bool now = std::isinf (options.sliceMs);
    auto gathering = std::make_shared<Gathering> (list, std::move (options), std::move (alive), std::move (done));
    if (now)
        gathering->slice();
    else
        gathering->later();
}
} // namespace list_collect
