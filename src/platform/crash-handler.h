#pragma once

namespace platform
{
// Installs the fatal-signal handlers (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT,
// on an alternate stack) and the std::terminate handler. Each appends one
// crash block to the log at logPath, whose descriptor is opened here, in
// advance. Calling it again reopens the log. False when the log cannot be opened.
bool installCrashHandlers (const char* logPath, const char* productName) noexcept;

// Appends one crash block: CRLF, local time, "  CRASH  ", the message, CRLF,
// "  Stack:", CRLF, one line per frame, CRLF. Async-signal-safe; does nothing
// before installCrashHandlers has opened the log.
void writeCrashBlock (const char* message) noexcept;

// Called at the start of each crash block, on the crashing thread, to write what the log still
// holds in memory (null: nothing). It must be async-signal-safe.
void setCrashLogFlush (void (*flush)() noexcept) noexcept;

// The local time's offset from UTC in seconds, used for the crash block's time
// (the handler cannot ask the time-zone database). The log refreshes it.
void setCrashClockOffset (long secondsEastOfUtc) noexcept;

// Turns SIGTERM and SIGINT (the desktop's or a terminal's request to quit)
// into a flag, so the program can close normally from its message loop.
void installQuitRequestHandler() noexcept;
bool quitWasRequested() noexcept;
// Readable (one byte per signal) once a quit was requested; -1 when there is no pipe.
int quitRequestFd() noexcept;
} // namespace platform
