// The same walk to the checkout, its header named by a macro.
#define PROBE_HEADER "../../../../src/engine/tempo-model.h"
#include PROBE_HEADER

int probeWalksToTheCheckoutByMacro()
{
    return (int)sizeof (TempoModel);
}
