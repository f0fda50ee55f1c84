#pragma once

// The band-limited step's correction for a naive saw or pulse: t is the phase (0..1) and dt
// the phase it moves in one sample. Next to a jump it bends the wave so that the step does not
// alias; elsewhere it is 0. In float or double, as the oscillator counts its phase.
template <typename Sample> Sample polyBlep (Sample t, Sample dt) noexcept
{
    const Sample one = 1, two = 2;
    if (t < dt)
    {
        const Sample u = t / dt;
        return two * u - u * u - one;
    }
    if (t > one - dt)
    {
        const Sample u = (t - one) / dt;
        return u * u + two * u + one;
    }
    return 0;
}
