// A work file (".jx") as Open work reads it: the archive, its project and its audio.
#include "fuzz-support.h"

#include "clips/work-file-open.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto folder = fuzz::scratch();
    const auto file = folder.getChildFile ("in.jx");
    file.replaceWithData (data, size);
    WorkArchiveReader reader;
    reader.tempRoot = folder;
    // The machine's share held small, so that every input unpacks within a run's time; the budget
    // rule is the one a file's own size sets on any machine.
    reader.machineBytes = 16 << 20;
    reader.read (file, "Tundrel");
    return 0;
}
