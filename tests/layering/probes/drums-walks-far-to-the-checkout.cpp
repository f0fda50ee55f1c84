// Compiled as a source of the drum layer: a walk up past the empty folders above the layer's copy,
// far enough to reach the checkout that holds the build folder (build/ in it), to the engine's header.
#include "../../../../../../../../../../../../src/engine/tempo-model.h"

int probeWalksFarToTheCheckout()
{
    return (int)sizeof (TempoModel);
}
