// Compiled as a source of the drum layer: an include that walks up out of the layer's folder to
// the window's theme must find nothing.
#include "../ui/theme.h"

int probeWalksUp()
{
    return 0;
}
