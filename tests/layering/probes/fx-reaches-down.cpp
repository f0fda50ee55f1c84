// Compiled as part of the effects layer would be: a header of a layer it builds on is found.
#include "fx/eq-unit.h"
#include "platform/process-runner.h"

int probeReachesDown()
{
    return (int)sizeof (platform::ProcessRunner);
}
