/*
 * Stores one key in the desktop's secret service or in a file, and reads it back through the
 * marker that seal returned. seal tries the secret service first if the constructor allowed it and
 * falls back to the file when that fails. unseal chooses the store by the marker alone, so the
 * caller has to keep the marker. desktopSessionAnswers lets a caller find out beforehand whether a
 * secret service is running.
 */
#include "mcp/mcp-key-store.h"

#include "app/atomic-file.h"
#include "platform/untrusted-input.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <cstring>

namespace
{
// Stored values are compared with these texts exactly; if one changed, a marker saved earlier
// would be taken for a plain key.
const char* const secretMarker = "sealed:secret-service";
const char* const fileMarker = "sealed:file";

const SecretSchema* keySchema()
{
    // Static because callers get a pointer to it. The entry with a null name ends the attribute
    // list.
    static const SecretSchema schema = {
        "app.tundrel.AiControlKey",
        SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

juce::String lookUpSecret()
{
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync (keySchema(), nullptr, &error, "purpose", "mcp-key", nullptr);
    if (error != nullptr)
        g_error_free (error);
    // Null means either that nothing is stored or that the lookup failed; both read as no key.
    if (found == nullptr)
        return {};
    juce::String key = textFromOutside (found, std::strlen (found));
    // libsecret's own free function wipes the password from memory before releasing it.
    secret_password_free (found);
    return key;
}

bool storeSecret (const juce::String& key)
{
    GError* error = nullptr;
    // Uses the same schema and "purpose" value as lookUpSecret, so the lookup finds it and a new
    // key replaces the old one. The last null ends the attribute list.
    const bool stored = secret_password_store_sync (keySchema(), SECRET_COLLECTION_DEFAULT, "Tundrel AI control key",
                                                    key.toRawUTF8(), nullptr, &error, "purpose", "mcp-key", nullptr);
    if (error != nullptr)
        g_error_free (error);
    return stored;
}
} // namespace

McpKeyStore::McpKeyStore (juce::File settingsFolder, bool useSecretService)
    : folder (std::move (settingsFolder)), secretService (useSecretService)
{
}

bool McpKeyStore::desktopSessionAnswers()
{
    const char* address = std::getenv ("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || *address == 0)
        return false;

    // Only a secret service that runs now is used: asking for one that must first be
    // started could hold the window for the bus's whole timeout.
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync (G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr)
    {
        if (error != nullptr)
            g_error_free (error);
        return false;
    }
    // NameHasOwner asks the bus itself, which does not start the service, and the wait ends after
    // 1000 ms.
    GVariant* reply =
        g_dbus_connection_call_sync (bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "NameHasOwner", g_variant_new ("(s)", "org.freedesktop.secrets"),
                                     G_VARIANT_TYPE ("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &error);
    // Stays FALSE when the call fails, so no reply counts as no service.
    gboolean owned = FALSE;
    if (reply != nullptr)
    {
        g_variant_get (reply, "(b)", &owned);
        g_variant_unref (reply);
    }
    if (error != nullptr)
        g_error_free (error);
    // Gives back our reference; the session connection is shared within the process and is not
    // closed here.
    g_object_unref (bus);
    return owned == TRUE;
}

bool McpKeyStore::isSealedValue (const juce::String& stored)
{
    return stored == secretMarker || stored == fileMarker;
}

juce::String McpKeyStore::unseal (const juce::String& stored) const
{
    // With the secret service turned off this marker gives an empty key, and the file is not tried
    // in its place.
    if (stored == secretMarker)
        return secretService ? lookUpSecret() : juce::String();
    if (stored == fileMarker)
    {
        const auto file = getKeyFile();
        // A file over 1024 bytes is treated as holding no key, which bounds what is read.
        if (!file.existsAsFile() || file.getSize() > 1024)
            return {};
        return textOfFile (file).trim();
    }
    return stored.trim();
}

juce::String McpKeyStore::seal (const juce::String& key, juce::String& error) const
{
    if (secretService && storeSecret (key))
    {
        // Removes a key file left from an earlier seal, so that no old copy stays on disk.
        getKeyFile().deleteFile();
        return secretMarker;
    }

    folder.createDirectory();
    AtomicFile writer (getKeyFile(), 0600);
    if (writer.openedOk())
    {
        if (auto stream = writer.createStream())
        {
            stream->writeText (key, false, false, nullptr);
            // The stream is destroyed before the commit, so text it may still buffer is written
            // first.
            stream.reset();
            if (writer.commit (true))
                return fileMarker;
        }
    }
    // Failures to open, write or commit the file all end here; the message does not mention an
    // earlier failure of the secret service.
    error = "The key could not be stored: " + writer.getError();
    return {};
}
