/*
 * Writes a crash block to the log when a fatal signal or an unhandled error ends the process, and
 * turns quit signals into a flag. Installing prepares what a handler should not have to create:
 * the log descriptor, the formatting pipe, the loaded unwinder and the alternate stack. The signal
 * and terminate handlers each build a message in a fixed buffer and hand it to writeCrashBlock,
 * which adds the time and the stack. Handlers get no data pointer of their own, so what they need
 * sits in file-level variables. The quit part shares none of the crash state.
 */
#include "platform/crash-handler.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <stdexcept>
#include <ucontext.h>
#include <unistd.h>

namespace platform
{
namespace
{
std::atomic<int> logFd{-1};
char logPathCopy[4096] = {};       // to reopen at crash time: another instance may have trimmed (replaced) the file
int pipeRead = -1, pipeWrite = -1; // carries backtrace_symbols_fd's text back for reformatting
std::atomic<long> clockOffset{0};
std::atomic<void (*)() noexcept> logFlush{nullptr};
// Lets onFatalSignal tell the abort that ends onTerminate from an abort called elsewhere.
std::atomic<bool> terminateBlockWritten{false};
volatile std::sig_atomic_t quitRequested = 0;
int quitWakeRead = -1, quitWakeWrite = -1; // wakes the message loop when a quit signal arrives
char product[64] = "Tundrel";
constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// A stack overflow leaves no room on the thread's own stack, so the handler needs this one. It is
// static because it must stay valid as long as the handlers are installed.
alignas (16) char alternateStack[64 * 1024];

// Fixed-size text built without allocation, for use inside signal handlers.
struct Text
{
    // Unset until the first add, which also writes the terminating zero. length stays at 1023 or
    // less, and text beyond that is dropped.
    char data[1024];
    size_t length = 0;

    Text& add (const char* s) noexcept
    {
        while (s != nullptr && *s != 0 && length < sizeof (data) - 1)
            data[length++] = *s++;
        data[length] = 0;
        return *this;
    }

    Text& add (const char* s, size_t n) noexcept
    {
        for (size_t i = 0; i < n && length < sizeof (data) - 1; ++i)
            data[length++] = s[i];
        data[length] = 0;
        return *this;
    }

    Text& addUnsigned (std::uint64_t value, unsigned base, int minDigits = 1) noexcept
    {
        // Digits come out lowest first and are copied back in reverse. With base 10 and minDigits
        // 2, the value 7 gives '7', then the padding '0', and reads "07". 24 places are enough for
        // 64 bits in base 10 (20 digits) or 16 (16 digits).
        char digits[24];
        int n = 0;
        do
        {
            digits[n++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value != 0 && n < 24);
        while (n < minDigits && n < 24)
            digits[n++] = '0';
        while (n > 0 && length < sizeof (data) - 1)
            data[length++] = digits[--n];
        data[length] = 0;
        return *this;
    }
};

void writeAll (int fd, const char* data, size_t size) noexcept
{
    while (size > 0)
    {
        const auto done = ::write (fd, data, size);
        if (done < 0 && errno == EINTR)
            continue;
        // There is nowhere to report a failed write during a crash, so the rest is given up.
        if (done <= 0)
            return;
        data += done;
        size -= static_cast<size_t> (done);
    }
}

// Local time "%Y-%m-%d %H:%M:%S" from the clock and the stored offset (civil-from-days).
void addLocalTime (Text& text) noexcept
{
    timespec now{};
    ::clock_gettime (CLOCK_REALTIME, &now);
    const std::int64_t t = static_cast<std::int64_t> (now.tv_sec) + clockOffset.load();
    std::int64_t days = t / 86400;
    std::int64_t secs = t % 86400;
    // Division rounds towards zero, so a time before 1970 leaves a negative remainder: t = -1
    // gives day 0 and -1 seconds, corrected to day -1 and 86399 seconds.
    if (secs < 0)
    {
        secs += 86400;
        --days;
    }

    // Counts days from 1 March of year 0 instead of 1 January 1970. With years starting in March,
    // the leap day is the last day of its year and shifts no other month. For 2000-02-29, days
    // goes from 11016 to 730484.
    days += 719468;
    // An era is 400 years, or 146097 days. Day 730484 lies in era 4 with doe 146096, its very last
    // day.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    // The three terms take out the leap days before dividing by 365: (146096 - 100 + 4 - 1) / 365
    // gives year 399 of the era, and doy below becomes 365.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, and (153 * mp + 2) / 5 is the number of days before month mp.
    // For doy 365, mp is 11 and the day is 365 - 337 + 1 = 29.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year, so they belong to the next calendar year:
    // 399 + 1600 + 1 = 2000.
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

    text.addUnsigned (static_cast<std::uint64_t> (year), 10, 4)
        .add ("-")
        .addUnsigned (static_cast<std::uint64_t> (month), 10, 2)
        .add ("-")
        .addUnsigned (static_cast<std::uint64_t> (day), 10, 2)
        .add (" ")
        .addUnsigned (static_cast<std::uint64_t> (secs / 3600), 10, 2)
        .add (":")
        .addUnsigned (static_cast<std::uint64_t> ((secs / 60) % 60), 10, 2)
        .add (":")
        .addUnsigned (static_cast<std::uint64_t> (secs % 60), 10, 2);
}

// One line of backtrace_symbols_fd ("module(symbol+0xoff) [0xaddr]") as
// "n: module: symbol + 0xoff", the module without its folder.
void writeFrameLine (int fd, int frame, const char* line, size_t length) noexcept
{
    Text out;
    out.addUnsigned (static_cast<std::uint64_t> (frame), 10).add (": ");

    // As frame 3, "/usr/lib/libfoo.so(run+0x1a) [0x7f00]" becomes "3: libfoo.so: run + 0x1a". A
    // line without both parentheses is copied whole.
    const char* open = static_cast<const char*> (std::memchr (line, '(', length));
    const char* close =
        open != nullptr ? static_cast<const char*> (std::memchr (open, ')', length - static_cast<size_t> (open - line)))
                        : nullptr;
    if (open == nullptr || close == nullptr)
    {
        out.add (line, length);
    }
    else
    {
        const char* moduleStart = line;
        for (const char* p = line; p < open; ++p)
            if (*p == '/')
                moduleStart = p + 1;
        out.add (moduleStart, static_cast<size_t> (open - moduleStart)).add (": ");

        const char* plus = static_cast<const char*> (std::memchr (open, '+', static_cast<size_t> (close - open)));
        const char* symbolEnd = plus != nullptr ? plus : close;
        // Without a symbol name, as in "(+0x1a)", the plus follows the parenthesis directly and
        // only the offset is written.
        if (symbolEnd > open + 1)
            out.add (open + 1, static_cast<size_t> (symbolEnd - open - 1)).add (" ");
        if (plus != nullptr)
            out.add ("+ ").add (plus + 1, static_cast<size_t> (close - plus - 1));
    }
    out.add ("\r\n");
    writeAll (fd, out.data, out.length);
}

void writeStack (int fd) noexcept
{
    void* frames[128];
    const int count = ::backtrace (frames, 128);

    // Without the pipe the frames go to the log in the library's own format.
    if (pipeRead < 0 || pipeWrite < 0)
    {
        ::backtrace_symbols_fd (frames, count, fd);
        return;
    }

    // A few frames at a time, so the pipe never fills.
    char buffer[8192];
    int frame = 0;
    for (int first = 0; first < count; first += 8)
    {
        const int n = count - first < 8 ? count - first : 8;
        ::backtrace_symbols_fd (frames + first, n, pipeWrite);

        size_t used = 0;
        for (;;)
        {
            // This process holds the write end too, so end of file never comes. The read end is
            // non-blocking, and the error it gives once the pipe is empty ends the loop.
            const auto got = ::read (pipeRead, buffer + used, sizeof (buffer) - used);
            if (got <= 0)
                break;
            used += static_cast<size_t> (got);
            if (used == sizeof (buffer))
                break;
        }

        size_t start = 0;
        for (size_t i = 0; i < used; ++i)
        {
            if (buffer[i] == '\n')
            {
                // frame runs on across the batches, so the numbering does not restart every eight
                // frames.
                writeFrameLine (fd, frame++, buffer + start, i - start);
                start = i + 1;
            }
        }
    }
}

const char* signalName (int sig, const siginfo_t* info) noexcept
{
    switch (sig)
    {
    case SIGSEGV:
        return "access violation";
    case SIGBUS:
        return "in-page error";
    case SIGILL:
        return "illegal instruction";
    case SIGFPE:
        // SIGFPE covers other arithmetic errors as well, so only the two division codes get the
        // specific wording.
        if (info != nullptr && (info->si_code == FPE_INTDIV || info->si_code == FPE_FLTDIV))
            return "divide by zero";
        return "exception";
    default:
        return "exception";
    }
}

void onFatalSignal (int sig, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    Text message;

    if (sig == SIGABRT)
    {
        message.add (product).add (" was aborted");
    }
    else
    {
        // The code is the signal number in hex: SIGSEGV, 11 on Linux, reads "code 0xb".
        message.add (product)
            .add (" stopped unexpectedly (")
            .add (signalName (sig, info))
            .add (", code 0x")
            .addUnsigned (static_cast<std::uint64_t> (sig), 16)
            .add (")");

        // A real fault (not a signal sent by another process) carries its address.
        if (sig == SIGSEGV && info != nullptr && info->si_code > 0)
        {
            bool isWrite = false;
#if defined(__x86_64__)
            // Bit 1 of the x86 page-fault error code is set when the access was a write.
            if (context != nullptr)
                isWrite = (static_cast<ucontext_t*> (context)->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#endif
            message.add ("\r\n  Tried to ")
                .add (isWrite ? "write" : "read")
                .add (" address 0x")
                .addUnsigned (reinterpret_cast<std::uintptr_t> (info->si_addr), 16);
        }
    }

    // The terminate handler already wrote its block before it aborted.
    if (!(sig == SIGABRT && terminateBlockWritten.load()))
        writeCrashBlock (message.data);

    // SA_RESETHAND restored the default action; raise again so the process ends
    // with this signal once the handler returns, even for a signal sent by kill.
    ::raise (sig);
    errno = savedErrno;
}

[[noreturn]] void onTerminate()
{
    Text message;
    message.add ("Unhandled error");

    // Null when terminate was called with no exception in flight; the message then stays
    // "Unhandled error".
    if (auto current = std::current_exception())
    {
        try
        {
            // Throwing it again is how its type is found. Something not derived from
            // std::exception adds no text.
            std::rethrow_exception (current);
        }
        catch (const std::exception& e)
        {
            message.add (": ").add (e.what());
        }
        catch (...)
        {
        }
    }

    writeCrashBlock (message.data);
    // Must be set before abort, whose SIGABRT runs onFatalSignal; otherwise the log would get a
    // second block for the same failure.
    terminateBlockWritten = true;
    std::abort();
}
} // namespace

bool installCrashHandlers (const char* logPath, const char* productName) noexcept
{
    // Null keeps the name already set. strncpy writes no terminator when the name fills the
    // buffer, hence the explicit zero.
    if (productName != nullptr)
    {
        std::strncpy (product, productName, sizeof (product) - 1);
        product[sizeof (product) - 1] = 0;
    }

    std::strncpy (logPathCopy, logPath, sizeof (logPathCopy) - 1);
    logPathCopy[sizeof (logPathCopy) - 1] = 0;

    // The log is its owner's alone, as the program made it.
    const int fd = ::open (logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    // The new descriptor is in place before the old one is closed, so a crash in between does not
    // pick up a closed one. A failed open stores -1, which makes writeCrashBlock do nothing.
    const int old = logFd.exchange (fd);
    if (old >= 0)
        ::close (old);

    // Made once and kept when the log is reopened. If it fails, both ends stay -1 and writeStack
    // falls back.
    if (pipeRead < 0)
    {
        int fds[2];
        if (::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) == 0)
        {
            pipeRead = fds[0];
            pipeWrite = fds[1];
        }
    }

    // backtrace() loads its unwinder on first use, which may allocate: do it now.
    void* warmUp[4];
    ::backtrace (warmUp, 4);

    stack_t altStack{};
    altStack.ss_sp = alternateStack;
    altStack.ss_size = sizeof (alternateStack);
    ::sigaltstack (&altStack, nullptr);

    struct sigaction action
    {
    };
    action.sa_sigaction = onFatalSignal;
    // SA_SIGINFO brings the fault address and registers, SA_ONSTACK selects the alternate stack,
    // and SA_RESETHAND keeps a repeat of the signal from entering the handler again.
    action.sa_flags = static_cast<int> (SA_SIGINFO | SA_ONSTACK | SA_RESETHAND);
    sigemptyset (&action.sa_mask);
    for (const int sig : fatalSignals)
        ::sigaction (sig, &action, nullptr);

    std::set_terminate (onTerminate);
    // The handlers are installed even when this is false.
    return fd >= 0;
}

void setCrashLogFlush (void (*flush)() noexcept) noexcept
{
    logFlush.store (flush);
}

void writeCrashBlock (const char* message) noexcept
{
    const int opened = logFd.load();
    if (opened < 0)
        return;
    // Flushed first, so earlier log lines come before the crash block.
    if (auto* flush = logFlush.load())
        flush();

    // The file as it is now named; the descriptor opened in advance when that fails.
    const int reopened = ::open (logPathCopy, O_WRONLY | O_APPEND | O_CLOEXEC);
    const int fd = reopened >= 0 ? reopened : opened;

    Text head;
    head.add ("\r\n");
    addLocalTime (head);
    head.add ("  CRASH  ");
    writeAll (fd, head.data, head.length);
    writeAll (fd, message, std::strlen (message));
    // The size is counted by hand: CRLF 2, spaces 2, "Stack:" 6, CRLF 2. Change it together with
    // the text.
    writeAll (fd, "\r\n  Stack:\r\n", 12);
    writeStack (fd);
    writeAll (fd, "\r\n", 2);
    ::fsync (fd);
    // The descriptor opened in advance stays open for a later block.
    if (reopened >= 0)
        ::close (reopened);
}

void installQuitRequestHandler() noexcept
{
    if (quitWakeRead < 0)
    {
        int ends[2];
        if (::pipe2 (ends, O_NONBLOCK | O_CLOEXEC) == 0)
        {
            quitWakeRead = ends[0];
            quitWakeWrite = ends[1];
        }
    }

    struct sigaction action
    {
    };
    action.sa_handler = [] (int)
    {
        // Set before the byte is written, so a loop woken by the pipe already finds the flag set.
        quitRequested = 1;
        if (quitWakeWrite >= 0)
        {
            const int saved = errno;
            const char wake = 1;
            // The pipe does not block: when it is full this byte is lost, but the bytes waiting in
            // it still wake the loop. errno is put back because the interrupted code may be about
            // to read it.
            [[maybe_unused]] const auto written = ::write (quitWakeWrite, &wake, 1);
            errno = saved;
        }
    };
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction (SIGTERM, &action, nullptr);
    ::sigaction (SIGINT, &action, nullptr);

    // A child or a peer that went away must not end the program: writes to
    // its pipe or socket fail with EPIPE instead.
    ::signal (SIGPIPE, SIG_IGN);
}

bool quitWasRequested() noexcept
{
    return quitRequested != 0;
}

int quitRequestFd() noexcept
{
    // The pipe stays owned here, and the signal handler goes on writing to its other end.
    return quitWakeRead;
}

void setCrashClockOffset (long secondsEastOfUtc) noexcept
{
    // Added to UTC, so one hour east is 3600.
    clockOffset = secondsEastOfUtc;
}
} // namespace platform
