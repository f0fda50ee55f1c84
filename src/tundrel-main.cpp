#include "engine/engine.h"
#include "main/main-component.h"
#include "window/app/tundrel-application.h"

#include <memory>

namespace
{
// The program: the application with the main layer's content. The engine is built just before
// the window's content and taken apart after the window has gone.
class TundrelProgram : public TundrelApplication
{
public:
    TundrelProgram()
        : TundrelApplication (
              [this]() -> std::unique_ptr<juce::Component>
              {
                  engine = std::make_unique<Engine>();
                  return MainComponent::createWithAudioDevice (*engine);
              })
    {
    }

    void shutdown() override
    {
        TundrelApplication::shutdown();
        engine.reset();
    }

private:
    std::unique_ptr<Engine> engine;
};
} // namespace

START_JUCE_APPLICATION (TundrelProgram)
