#pragma once

// The session.json readers each part of the window calls when it is built, in their subsystems.
#include "app/settings-store.h"
#include "app/start-folders.h"
#include "arrange/looper-start.h"
#include "audio/audio-start-settings.h"
#include "devices/device-start-settings.h"
#include "fetch/video-format-setting.h"
#include "master/volumes-start.h"
#include "page/page-volume-start.h"
#include "ui/tempo-text.h"
