/*
 * Runs a Python HTTP fixture as a child process on the loopback address and shares files in one
 * folder with it. Routes go out as a JSON file, rewritten on each change, while requests are read
 * back from a log with one JSON object per line. start() writes the routes, launches the script,
 * takes the port from its first line of output and then extends the no-proxy variables; stop()
 * drops those and ends the child. The certificate and key are passed on the command line, so
 * useTls() has an effect only before start().
 */
#include "rig/loopback-http-server.h"

#include <algorithm>
#include <cstdlib>

namespace rig
{
juce::File httpFixtureScript()
{
    return juce::File (TUNDREL_TEST_RIG_DIR).getChildFile ("http-fixture.py");
}

LoopbackHttpServer::LoopbackHttpServer (const juce::File& rootFolder)
{
    routesFile = folder / "routes.json";
    logFile = folder / "requests.jsonl";
    connectionsFile = folder / "connections.txt";
    root = rootFolder != juce::File() ? rootFolder : folder / "www";
    root.createDirectory();
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    stop();
}

// The port is 0 before a successful start() and after stop(), so URLs built then do not lead to
// the server and should not be kept.
juce::String LoopbackHttpServer::getBaseUrl() const
{
    return (tlsCertificate == juce::File() ? "http" : "https") + juce::String ("://127.0.0.1:") + juce::String (port);
}

void LoopbackHttpServer::useTls (const juce::File& certificate, const juce::File& key)
{
    tlsCertificate = certificate;
    tlsKey = key;
}

int LoopbackHttpServer::getOpenConnections() const
{
    const auto text = connectionsFile.loadFileAsString();
    // Each plus counts as a connection opened and each minus as one closed, so "+++-" means two
    // are open. A file that does not exist yet reads as empty text and gives 0.
    return text.retainCharacters ("+").length() - text.retainCharacters ("-").length();
}

juce::URL LoopbackHttpServer::url (const juce::String& path) const
{
    return juce::URL (getBaseUrl() + path);
}

bool LoopbackHttpServer::writeRoutes()
{
    juce::Array<juce::var> list;
    for (const auto& route : routes)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("path", route.path);
        object->setProperty ("status", route.status);
        // A body may hold arbitrary bytes, which a JSON string cannot carry, hence Base64.
        object->setProperty ("body", juce::Base64::toBase64 (route.body.getData(), route.body.getSize()));
        object->setProperty ("delayMs", route.delayMs);
        object->setProperty ("chunkDelayMs", route.chunkDelayMs);
        if (route.redirectTo.isNotEmpty())
            object->setProperty ("redirect", route.redirectTo);

        juce::Array<juce::var> headers;
        for (int i = 0; i < route.headers.size(); ++i)
            headers.add (juce::Array<juce::var>{route.headers.getAllKeys()[i], route.headers.getAllValues()[i]});
        object->setProperty ("headers", headers);
        // The var takes shared ownership of the object created with a bare new above, so nothing
        // deletes it by hand.
        list.add (juce::var (object));
    }

    // Written aside and renamed, so the server never reads half a file.
    if (!routesFile.replaceWithText (juce::JSON::toString (juce::var (list))))
    {
        errorText = "Could not write " + routesFile.getFullPathName();
        return false;
    }
    return true;
}

// The old entry goes first, so setting a path twice keeps only the later route. A failed write is
// reported only through the error text.
void LoopbackHttpServer::setRoute (const Route& route)
{
    removeRoute (route.path);
    routes.push_back (route);
    writeRoutes();
}

void LoopbackHttpServer::removeRoute (const juce::String& path)
{
    routes.erase (std::remove_if (routes.begin(), routes.end(), [&] (const Route& r) { return r.path == path; }),
                  routes.end());
    writeRoutes();
}

bool LoopbackHttpServer::start (int timeoutMs)
{
    errorText = {};
    // A second call leaves the running server and its port as they are.
    if (server != nullptr)
        return true;

    if (!hasProgram ("python3"))
    {
        errorText = "Not installed: python3";
        return false;
    }

    // Written before the launch, so the file is there when the script is given its path.
    if (!writeRoutes())
        return false;

    platform::ProcessRunner::Options options;
    // The system interpreter starts in a few milliseconds; a version manager's
    // shim on PATH can take most of a second.
    const juce::File systemPython ("/usr/bin/python3");
    const auto python = systemPython.existsAsFile() ? systemPython.getFullPathName() : juce::String ("python3");

    // The -u switch turns off Python's output buffering; without it the port line could sit in the
    // child's buffer until the read below times out.
    options.arguments = {python,
                         "-u",
                         httpFixtureScript().getFullPathName(),
                         "--root",
                         root.getFullPathName(),
                         "--routes",
                         routesFile.getFullPathName(),
                         "--log",
                         logFile.getFullPathName(),
                         "--connections",
                         connectionsFile.getFullPathName()};
    if (tlsCertificate != juce::File())
        options.arguments.addArray ({"--cert", tlsCertificate.getFullPathName(), "--key", tlsKey.getFullPathName()});
    options.workingDirectory = folder.get();
    options.environment = {{"PYTHONDONTWRITEBYTECODE", "1"}};

    server = std::make_unique<platform::ProcessRunner>();
    if (!server->start (options))
    {
        errorText = server->getErrorText();
        server.reset();
        return false;
    }

    juce::String line;
    // Text that is not a number converts to 0, so an unexpected first line is treated like a
    // timeout.
    if (!server->readLine (line, timeoutMs) || line.trim().getIntValue() <= 0)
    {
        // The child is ended before its error output is read, and the runner is released only
        // afterwards because that text comes through it.
        server->terminate (500);
        errorText = "The HTTP fixture did not report its port: " +
                    server->readAllText (500, platform::ProcessRunner::Stream::err);
        server.reset();
        return false;
    }
    port = line.trim().getIntValue();

    // A proxy from the environment must not see requests meant for us.
    environment.clear();
    for (auto* name : {"no_proxy", "NO_PROXY"})
    {
        const auto* old = std::getenv (name);
        // Copied into a string before the variable is changed, as the pointer from getenv may not
        // outlive that change.
        const auto existing = juce::String::fromUTF8 (old != nullptr ? old : "");
        environment.push_back (std::make_unique<ScopedEnvironmentVariable> (
            name, existing.isEmpty() ? "127.0.0.1,localhost" : existing + ",127.0.0.1,localhost"));
    }
    return true;
}

void LoopbackHttpServer::stop()
{
    environment.clear();
    if (server != nullptr)
    {
        server->terminate (1000);
        server.reset();
    }
    port = 0;
}

// Reads the whole log afresh on each call, so the result holds all requests logged so far, in the
// order of the file.
std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::getRequests() const
{
    std::vector<Request> requests;
    juce::StringArray lines;
    logFile.readLines (lines);

    for (const auto& line : lines)
    {
        const auto entry = juce::JSON::parse (line);
        // Skips lines that do not parse to an object, such as a last line still being written.
        if (!entry.isObject())
            continue;

        Request request;
        request.method = entry["method"].toString();
        request.path = entry["path"].toString();
        if (const auto* headers = entry["headers"].getArray())
            for (const auto& pair : *headers)
                request.headers.set (pair[0].toString(), pair[1].toString());
        {
            // The inner scope matters: the stream may grow the block beyond the data and trims it
            // to the true size when destroyed, which has to happen before the request is moved
            // into the list.
            juce::MemoryOutputStream body (request.body, false);
            juce::Base64::convertFromBase64 (body, entry["body"].toString());
        }
        requests.push_back (std::move (request));
    }
    return requests;
}
} // namespace rig
