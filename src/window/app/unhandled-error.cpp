/*
 * Builds the log text for an uncaught exception, leaving out the exception's text or the place
 * when either is absent.
 */
#include "window/app/tundrel-application.h"

juce::String describeUnhandledException (const std::exception* e, const juce::String& sourceFile, int lineNumber)
{
    juce::String message ("Unhandled error");
    if (e != nullptr)
        message << ": " << e->what();
    if (sourceFile.isNotEmpty())
        message << " at " << sourceFile << ":" << lineNumber;
    return message;
}
