/*
 * Gets one thread real-time priority by a blocking exchange with RealtimeKit over a private system
 * bus connection. The service's two limits are read first, because both the priority asked for and
 * the process's RLIMIT_RTTIME must fit them before the request is sent. Each of the three calls
 * may wait up to the timeout. A failure at any step returns an Outcome still marked as not
 * granted, and the small owning structs release what was acquired.
 */
#include "platform/rtkit-client.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <cstdlib>
#include <sys/resource.h>

namespace Rtkit
{
namespace
{
constexpr const char* service = "org.freedesktop.RealtimeKit1";
constexpr const char* objectPath = "/org/freedesktop/RealtimeKit1";

// A private connection must be closed before its last reference is dropped; a shared one must not
// be closed, so only private ones belong here.
struct Connection
{
    DBusConnection* bus = nullptr;
    ~Connection()
    {
        if (bus != nullptr)
        {
            dbus_connection_close (bus);
            dbus_connection_unref (bus);
        }
    }
};

// libdbus needs the error initialised before use and freed afterwards. Call text() only once an
// error is set, since the name and message are filled in then.
struct Error
{
    DBusError e;
    Error() { dbus_error_init (&e); }
    ~Error() { dbus_error_free (&e); }
    bool isSet() const { return dbus_error_is_set (&e) != 0; }
    juce::String text() const { return juce::String (e.name) + ": " + juce::String (e.message); }
};

// Owns one reference. Null is accepted because a failed allocation or a call without a good reply
// gives null.
struct Message
{
    DBusMessage* m = nullptr;
    explicit Message (DBusMessage* message) : m (message) {}
    ~Message()
    {
        if (m != nullptr)
            dbus_message_unref (m);
    }
};

// A number property of the service (its int32 or int64 variant), or false.
bool readProperty (DBusConnection* bus, const char* name, int timeout, juce::int64& value, juce::String& error)
{
    Message call (dbus_message_new_method_call (service, objectPath, "org.freedesktop.DBus.Properties", "Get"));
    if (call.m == nullptr)
        return false;
    const char* interface = service;
    dbus_message_append_args (call.m, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    Error e;
    // An error reply and a timeout both come back as null with e filled in.
    Message reply (dbus_connection_send_with_reply_and_block (bus, call.m, timeout, &e.e));
    if (reply.m == nullptr)
    {
        error = e.text();
        return false;
    }
    DBusMessageIter args, variant;
    // Properties.Get wraps its value in a variant, so the number lies one level down.
    if (!dbus_message_iter_init (reply.m, &args) || dbus_message_iter_get_arg_type (&args) != DBUS_TYPE_VARIANT)
    {
        error = "unexpected reply to " + juce::String (name);
        return false;
    }
    dbus_message_iter_recurse (&args, &variant);
    const int type = dbus_message_iter_get_arg_type (&variant);
    // libdbus writes exactly the width of the wire type, so each type is read into a variable of
    // its own size and then widened.
    if (type == DBUS_TYPE_INT32)
    {
        dbus_int32_t v = 0;
        dbus_message_iter_get_basic (&variant, &v);
        value = v;
        return true;
    }
    if (type == DBUS_TYPE_INT64)
    {
        dbus_int64_t v = 0;
        dbus_message_iter_get_basic (&variant, &v);
        value = v;
        return true;
    }
    error = "unexpected type of " + juce::String (name);
    return false;
}
} // namespace

Outcome makeThreadRealtime (juce::int64 threadId, int wanted, int timeout)
{
    Outcome outcome;
    Connection connection;
    {
        // libdbus reads the bus's address once a process; it is read here on every call.
        Error e;
        if (const char* address = std::getenv ("DBUS_SYSTEM_BUS_ADDRESS"); address != nullptr && *address != 0)
        {
            // A connection opened by address is not yet known to the bus and must register before
            // it can call; dbus_bus_get_private does that itself.
            connection.bus = dbus_connection_open_private (address, &e.e);
            if (connection.bus != nullptr && !dbus_bus_register (connection.bus, &e.e))
            {
                dbus_connection_close (connection.bus);
                dbus_connection_unref (connection.bus);
                // Null sends this failure to the common check below and keeps the destructor from
                // releasing the connection twice.
                connection.bus = nullptr;
            }
        }
        else
        {
            connection.bus = dbus_bus_get_private (DBUS_BUS_SYSTEM, &e.e);
        }
        if (connection.bus == nullptr)
        {
            outcome.error = "no system bus (" + e.text() + ")";
            return outcome;
        }
    }
    // libdbus otherwise ends the whole process when a registered bus connection is lost.
    dbus_connection_set_exit_on_disconnect (connection.bus, FALSE);

    juce::int64 maxPriority = 0, maxRealtimeMicroseconds = 0;
    if (!readProperty (connection.bus, "MaxRealtimePriority", timeout, maxPriority, outcome.error) ||
        !readProperty (connection.bus, "RTTimeUSecMax", timeout, maxRealtimeMicroseconds, outcome.error))
        return outcome;
    // Wanting 50 with a maximum of 20 asks for 20; wanting 0 stays 0 and is refused below.
    const int priority = (int)std::min<juce::int64> (wanted, maxPriority);
    if (priority < 1)
    {
        outcome.error = "RealtimeKit allows no real-time priority";
        return outcome;
    }

    rlimit rt{};
    // With a bound of 200000, an unlimited hard limit brings both limits down to 200000, while a
    // hard limit of 100000 is left alone. This affects the whole process, and without privilege
    // the hard limit cannot be raised again.
    if (getrlimit (RLIMIT_RTTIME, &rt) == 0 && maxRealtimeMicroseconds > 0 &&
        (rt.rlim_max == RLIM_INFINITY || rt.rlim_max > (rlim_t)maxRealtimeMicroseconds))
    {
        rt.rlim_cur = rt.rlim_max = (rlim_t)maxRealtimeMicroseconds;
        setrlimit (RLIMIT_RTTIME, &rt);
    }

    Message call (dbus_message_new_method_call (service, objectPath, service, "MakeThreadRealtime"));
    if (call.m == nullptr)
    {
        outcome.error = "out of memory";
        return outcome;
    }
    // The arguments are passed by address, so these variables must have exactly the widths named
    // in the call.
    dbus_uint64_t thread = (dbus_uint64_t)threadId;
    dbus_uint32_t asked = (dbus_uint32_t)priority;
    dbus_message_append_args (call.m, DBUS_TYPE_UINT64, &thread, DBUS_TYPE_UINT32, &asked, DBUS_TYPE_INVALID);
    Error e;
    Message reply (dbus_connection_send_with_reply_and_block (connection.bus, call.m, timeout, &e.e));
    if (reply.m == nullptr)
    {
        outcome.error = e.text();
        return outcome;
    }
    outcome.granted = true;
    outcome.priority = priority;
    return outcome;
}
} // namespace Rtkit
