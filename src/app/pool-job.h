#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <utility>

// Runs work once on the pool. The pool's own addJob of a callable copies it twice on the calling
// thread, with all it holds (a list of thousands of clips, say); here it is moved into a job of its
// own, and what it holds is let go on the pool once it has run.
inline void addPoolJob (juce::ThreadPool& pool, std::function<void()> work)
{
    struct Job final : juce::ThreadPoolJob
    {
        explicit Job (std::function<void()> w) : juce::ThreadPoolJob ("work"), work (std::move (w)) {}
        JobStatus runJob() override
        {
            work();
            work = nullptr;
            return jobHasFinished;
        }
        std::function<void()> work;
    };
    pool.addJob (new Job (std::move (work)), true);
}
