// A child process for the shell tests: opens the session log under a given
// root folder, then ends in the way the test asks for.
//
//   shell-probe <root> clean | unstored | wait | segv | lines-segv | abort | throw
//   shell-probe <root> set-keys <prefix> <count>

#include "app/session-log.h"
#include "app/settings-store.h"
#include "test-folders.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

int main (int argc, char** argv)
{
    if (argc < 3)
        return 2;

    useTestFolders (juce::File (juce::String::fromUTF8 (argv[1])));
    const std::string command = argv[2];

    if (command == "set-keys" && argc >= 5)
    {
        const auto prefix = juce::String::fromUTF8 (argv[3]);
        const int count = std::atoi (argv[4]);
        for (int i = 0; i < count; ++i)
            sessionSetInt (prefix + juce::String (i), i);
        return 0;
    }

    startSessionLog ("1.1.21");
    logInfo ("Probe started");

    if (command == "clean")
    {
        std::printf ("last-run-crashed %d\n", lastRunCrashed ? 1 : 0);
        endSessionLog();
        return 0;
    }
    if (command == "unstored")
    {
        noteWorkNotStored ("2 clips (Kick, Snare) are in no file");
        endSessionLog();
        return 0;
    }
    if (command == "wait")
    {
        std::printf ("ready\n");
        std::fflush (stdout);
        for (;;)
            ::pause();
    }
    if (command == "lines-segv")
        for (int i = 0; i < 2000; ++i)
            logInfo ("Line " + juce::String (i));
    if (command == "segv" || command == "lines-segv")
    {
        static volatile std::uintptr_t address = 0x10; // read at run time, so the write is not optimised away
        *reinterpret_cast<volatile int*> (address) = 1;
    }
    if (command == "abort")
        std::abort();
    if (command == "throw")
        throw std::runtime_error ("probe failure");
    return 3;
}
