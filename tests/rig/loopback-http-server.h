#pragma once

#include "platform/process-runner.h"
#include "rig/test-environment.h"

#include <memory>
#include <vector>

namespace rig
{
// A python3 HTTP server on 127.0.0.1 with a port the system picks, serving a
// folder and canned routes. It answers only loopback clients and never opens
// a connection itself. While it runs, this process's no_proxy covers 127.0.0.1.
class LoopbackHttpServer
{
public:
    struct Route
    {
        juce::String path; // the request path, matched with its query first, then without
        int status = 200;
        juce::StringPairArray headers;
        juce::MemoryBlock body;
        int delayMs = 0;         // before the response starts
        int chunkDelayMs = 0;    // between 1 KiB pieces of the body
        juce::String redirectTo; // sent as Location; give a 3xx status with it
    };

    struct Request
    {
        juce::String method, path;
        juce::StringPairArray headers;
        juce::MemoryBlock body;
    };

    // Serves files from rootFolder; with none, from an empty folder of its own.
    explicit LoopbackHttpServer (const juce::File& rootFolder = {});
    ~LoopbackHttpServer(); // stops the server

    // Speaks TLS with this certificate and key (PEM files); before start().
    void useTls (const juce::File& certificate, const juce::File& key);
    bool start (int timeoutMs = 10000); // false, with getErrorText(), on failure
    void stop();

    // Adds or replaces a route (matched on path); takes effect at once, also
    // while the server runs.
    void setRoute (const Route& route);
    void removeRoute (const juce::String& path);

    int getPort() const noexcept { return port; }
    juce::String getBaseUrl() const;                // "http://127.0.0.1:<port>" ("https" with TLS)
    juce::URL url (const juce::String& path) const; // path begins with '/'

    const juce::File& getRootFolder() const noexcept { return root; }

    // Every request received so far, oldest first.
    std::vector<Request> getRequests() const;

    const juce::String& getErrorText() const noexcept { return errorText; }
    // Connections open now, those whose handler has not finished.
    int getOpenConnections() const;

private:
    bool writeRoutes();

    TempFolder folder;
    juce::File root, routesFile, logFile, connectionsFile, tlsCertificate, tlsKey;
    std::vector<Route> routes;
    std::unique_ptr<platform::ProcessRunner> server;
    std::vector<std::unique_ptr<ScopedEnvironmentVariable>> environment;
    int port = 0;
    juce::String errorText;
};

// The fixture script that LoopbackHttpServer runs.
juce::File httpFixtureScript();
} // namespace rig
