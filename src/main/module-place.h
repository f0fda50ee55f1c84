#pragma once

// Moved to the ui layer; kept so the concerns still in the window find it.
#include "ui/module-place.h"
