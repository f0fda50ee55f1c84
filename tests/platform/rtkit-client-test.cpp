// RealtimeKit asked over a private bus: a dbus-daemon of the test's own stands for the system
// bus, and a RealtimeKit of the test's own owns the service's name on it, answering the
// property reads and recording what it was asked (or refusing it).
#include "platform/rtkit-client.h"
#include "rig/timing.h"

#include <gtest/gtest.h>

#include <dbus/dbus.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <utility>
#include <vector>

namespace
{
// A dbus-daemon on a socket in a folder of its own, ended with the test.
struct PrivateBus
{
    juce::File folder;
    juce::String address;
    // Stays -1 when no daemon came up, whether mkdtemp, popen or the reading of the pid failed;
    // both tests assert that it is above 0 before they use the bus.
    int pid = -1;

    PrivateBus()
    {
        // A writable array, because mkdtemp puts the folder's real name in place of the six X's.
        char dir[] = "/tmp/tundrel-rtkit-XXXXXX";
        if (::mkdtemp (dir) == nullptr)
            return;
        folder = juce::File (dir);
        address = "unix:path=" + folder.getChildFile ("bus").getFullPathName();
        // With --fork the process popen started ends once the daemon runs in the background, so
        // pclose returns while the bus lives on. The pid therefore has to come from --print-pid.
        const auto command = "dbus-daemon --session --fork --print-pid --address=" + address;
        if (auto* out = ::popen (command.toRawUTF8(), "r"))
        {
            if (std::fscanf (out, "%d", &pid) != 1)
                pid = -1;
            ::pclose (out);
        }
        // The forked daemon may still be binding its socket when the parent has printed.
        for (int i = 0; i < 500 && pid > 0 && !folder.getChildFile ("bus").exists(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    ~PrivateBus()
    {
        // The check matters beyond tidiness: kill with a pid of -1 signals every process the user
        // may signal.
        if (pid > 0)
            ::kill (pid, SIGTERM);
        folder.deleteRecursively();
    }
};

// Answers MaxRealtimePriority 10 and RTTimeUSecMax 200000, and MakeThreadRealtime with an
// empty reply, or with AccessDenied when told to refuse.
struct FakeRealtimeKit
{
    std::atomic<bool> stop{false}, ready{false};
    std::atomic<juce::int64> askedThread{-1};
    std::atomic<int> askedPriority{-1};
    // A plain bool is enough: it is set before the thread starts and not changed afterwards.
    bool refuse = false;
    std::thread thread;

    // Waits up to 4 s (400 times 10 ms) for serve to get through its set-up, so that a client's
    // call does not reach the bus before the name has an owner.
    FakeRealtimeKit (const juce::String& address, bool refuseCalls) : refuse (refuseCalls)
    {
        thread = std::thread ([this, address] { serve (address); });
        for (int i = 0; i < 400 && !ready.load(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    // The loop in serve looks at the flag at least about every 20 ms, so the join is short. Once
    // it returns, the connection is closed and the name is free for the next instance.
    ~FakeRealtimeKit()
    {
        stop.store (true);
        thread.join();
    }

    void serve (const juce::String& address)
    {
        DBusError e;
        dbus_error_init (&e);
        // A private connection belongs to this thread alone and may be closed here; libdbus
        // forbids closing a shared one.
        DBusConnection* c = dbus_connection_open_private (address.toRawUTF8(), &e);
        if (c == nullptr || !dbus_bus_register (c, &e) ||
            dbus_bus_request_name (c, "org.freedesktop.RealtimeKit1", DBUS_NAME_FLAG_DO_NOT_QUEUE, &e) !=
                DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
        {
            dbus_error_free (&e);
            // Set after a failure too, so the constructor does not sit out its wait; askedThread
            // then stays -1, and the test's comparison with 4242 fails.
            ready.store (true);
            return;
        }
        ready.store (true);
        // One read can bring in several messages, so the inner loop empties the queue before the
        // next wait. The outer loop also ends when the bus disconnects.
        while (!stop.load() && dbus_connection_read_write (c, 20))
            while (DBusMessage* m = dbus_connection_pop_message (c))
            {
                answer (c, m);
                dbus_message_unref (m);
            }
        dbus_connection_close (c);
        dbus_connection_unref (c);
    }

    // Messages that match neither call, such as the bus's own signals, leave reply null and get no
    // answer.
    void answer (DBusConnection* c, DBusMessage* m)
    {
        DBusMessage* reply = nullptr;
        if (dbus_message_is_method_call (m, "org.freedesktop.DBus.Properties", "Get"))
        {
            const char *interface = nullptr, *name = nullptr;
            dbus_message_get_args (m, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name,
                                   DBUS_TYPE_INVALID);
            reply = dbus_message_new_method_return (m);
            DBusMessageIter args, variant;
            dbus_message_iter_init_append (reply, &args);
            if (juce::String (name) == "RTTimeUSecMax")
            {
                // The variant's signature has to match the value appended: "x" is a 64-bit
                // integer, the "i" below a 32-bit one. Any property other than RTTimeUSecMax is
                // answered with 10.
                dbus_message_iter_open_container (&args, DBUS_TYPE_VARIANT, "x", &variant);
                const dbus_int64_t v = 200000;
                dbus_message_iter_append_basic (&variant, DBUS_TYPE_INT64, &v);
            }
            else
            {
                dbus_message_iter_open_container (&args, DBUS_TYPE_VARIANT, "i", &variant);
                const dbus_int32_t v = 10;
                dbus_message_iter_append_basic (&variant, DBUS_TYPE_INT32, &v);
            }
            dbus_message_iter_close_container (&args, &variant);
        }
        else if (dbus_message_is_method_call (m, "org.freedesktop.RealtimeKit1", "MakeThreadRealtime"))
        {
            dbus_uint64_t thread = 0;
            dbus_uint32_t priority = 0;
            dbus_message_get_args (m, nullptr, DBUS_TYPE_UINT64, &thread, DBUS_TYPE_UINT32, &priority,
                                   DBUS_TYPE_INVALID);
            // Recorded before the reply goes out and before refusal is considered, so the test can
            // read both values as soon as its call returns, granted or not.
            askedThread.store ((juce::int64)thread);
            askedPriority.store ((int)priority);
            reply = refuse ? dbus_message_new_error (m, DBUS_ERROR_ACCESS_DENIED, "Operation not permitted")
                           : dbus_message_new_method_return (m);
        }
        if (reply != nullptr)
        {
            dbus_connection_send (c, reply, nullptr);
            // Sending only queues the reply; the flush writes it to the socket now.
            dbus_connection_flush (c);
            dbus_message_unref (reply);
        }
    }
};

// Points the process's system bus address at the given bus for as long as it lives. The
// environment belongs to the whole process, so two of these must not overlap.
struct SystemBusAt
{
    explicit SystemBusAt (const juce::String& address) { ::setenv ("DBUS_SYSTEM_BUS_ADDRESS", address.toRawUTF8(), 1); }
    ~SystemBusAt() { ::unsetenv ("DBUS_SYSTEM_BUS_ADDRESS"); }
};
} // namespace

// Runs the same request against a granting and a refusing service. Both must be asked for thread
// 4242 at priority 10, the smaller of the wanted 20 and the maximum of 10.
TEST (Rtkit, AsksForTheThreadWithinTheServicesLimits)
{
    PrivateBus bus;
    ASSERT_GT (bus.pid, 0) << "dbus-daemon did not start";
    SystemBusAt system (bus.address);
    // The service is made anew in each pass. The first gives up the bus name on destruction, which
    // the second needs, as it asks for the name without queueing.
    for (const bool refuse : {false, true})
    {
        FakeRealtimeKit kit (bus.address, refuse);
        ASSERT_TRUE (kit.ready.load());
        const auto outcome = Rtkit::makeThreadRealtime (4242, 20);
        EXPECT_EQ (kit.askedThread.load(), 4242);
        EXPECT_EQ (kit.askedPriority.load(), 10); // the service's maximum, below the wanted 20
        EXPECT_EQ (outcome.granted, !refuse);
        if (refuse)
            EXPECT_TRUE (outcome.error.contains ("AccessDenied")) << outcome.error;
        else
            EXPECT_EQ (outcome.priority, 10);
    }
    // The service serves only a process whose real-time CPU time is bounded by its own bound.
    rlimit rt{};
    ASSERT_EQ (getrlimit (RLIMIT_RTTIME, &rt), 0);
    EXPECT_NE (rt.rlim_max, RLIM_INFINITY);
    // RLIMIT_RTTIME counts in microseconds, as RTTimeUSecMax does, so the hard limit compares
    // directly with the 200000 the service answered.
    EXPECT_LE (rt.rlim_max, (rlim_t)200000);
}

// No RealtimeKit is started here: the first case reaches a running bus where nobody owns the name,
// the second a socket path that does not exist.
TEST (Rtkit, ARefusalWithoutServiceOrBusSaysWhy)
{
    PrivateBus bus;
    ASSERT_GT (bus.pid, 0) << "dbus-daemon did not start";
    const struct
    {
        juce::String address;
        const char* expected;
    } cases[] = {{bus.address, "ServiceUnknown"},
                 {"unix:path=" + bus.folder.getChildFile ("none").getFullPathName(), "no system bus"}};
    std::vector<std::pair<rig::TimingVerdict, std::string>> answers;
    for (const auto& c : cases)
    {
        SystemBusAt system (c.address);
        rig::Span asking;
        const auto outcome = Rtkit::makeThreadRealtime (4242, 20, 500);
        // Stopped before the checks, so the span covers the request alone.
        asking.stop();
        EXPECT_FALSE (outcome.granted);
        EXPECT_TRUE (outcome.error.contains (c.expected)) << outcome.error;
        answers.emplace_back (asking.judge (5000.0, 500.0), std::string ("the answer of ") + c.expected);
    }
    // Timing is judged after the loop, so both answers have been checked for their content first.
    for (const auto& [verdict, what] : answers)
        RIG_EXPECT_ON_TIME (verdict, what);
}
