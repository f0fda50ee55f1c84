// clip-list.json in a library folder, read as the program does at start.
#include "fuzz-support.h"

#include "clips/clip-list-file.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto library = fuzz::scratch().getChildFile ("library");
    library.createDirectory();
    library.getChildFile ("clip-list.json").replaceWithData (data, size);
    ClipListFile file (library);
    file.load();
    return 0;
}
