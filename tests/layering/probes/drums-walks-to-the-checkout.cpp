// Compiled as a source of the drum layer: a walk up out of the layer's copy, far enough to reach
// the checkout that holds the build folder, to a header of the engine above it.
#include "../../../../src/engine/tempo-model.h"

int probeWalksToTheCheckout()
{
    return (int)sizeof (TempoModel);
}
