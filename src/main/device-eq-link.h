#pragma once

#include "main/main-component.h"
#include "master/eq-controls.h"

#include <memory>

// The EQ device panel as the master section's spectrum sees it.
std::unique_ptr<EqPanelLink> makeDeviceEqLink (MainComponent::DeviceControls& devices);
