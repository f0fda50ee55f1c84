// Compiled as part of the effects layer would be: the window's headers are above it, and the
// build must not find them.
#include "main/main-component.h"
#include "ui/theme.h"

int probeReachesUp()
{
    return (int)sizeof (MainComponent);
}
