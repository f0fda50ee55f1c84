#pragma once

#include "master/eq-controls.h"

#include <memory>

class DeviceControls;

// The EQ device panel as the master section's spectrum sees it.
std::unique_ptr<EqPanelLink> makeDeviceEqLink (DeviceControls& devices);
