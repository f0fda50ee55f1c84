#include "app/tundrel-application.h"

START_JUCE_APPLICATION (TundrelApplication)
