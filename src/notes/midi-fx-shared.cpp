/*
 * Passes the scale part of the settings to the chord mapper.
 */
#include "fx/midi-fx-settings.h"

#include "fx/harmonizer.h"

void publishSharedMidiFxSettings (const MidiFxSettings& s) noexcept
{
    publishChordMapperScale (ScaleRule{s.scaleOn, (int)s.key, s.scaleMask(), (int)s.outOfScale});
}
