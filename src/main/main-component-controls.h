#pragma once

// Every concern of the main component, for the files that build or take them apart.
#include "main/main-component-audio-controls.h"
#include "main/main-component-page.h"
#include "main/main-component-browser-row.h"
#include "main/main-component-clips.h"
#include "main/main-component-preview.h"
#include "main/main-component-strip.h"
#include "main/main-component-work-files.h"
#include "main/main-component-midi.h"
#include "main/main-component-windows.h"
#include "main/main-component-drums.h"
#include "main/main-component-fetch.h"
#include "main/main-component-metadata.h"
