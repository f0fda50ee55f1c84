#include "app/tundrel-application.h"
#include "main/main-component.h"

namespace
{
// The program: the application with the main layer's content.
class TundrelProgram : public TundrelApplication
{
public:
    TundrelProgram() : TundrelApplication (createMainContent) {}
};
} // namespace

START_JUCE_APPLICATION (TundrelProgram)
