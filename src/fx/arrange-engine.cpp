/*
 * Sets up the arrangement's track gains, flags and device chains, and readies them for a sample
 * rate and block size.
 */
#include "fx/arrange-engine.h"

ArrangementEngine::ArrangementEngine() : units (new TrackUnits[numTracks])
{
    for (int t = 0; t < numTracks; ++t)
    {
        trackGains[t].exchange (1.0f);
        trackFlags[t].exchange (1);
    }
    // Default values make the units and work buffer usable before a real rate is known.
    prepare (48000.0, 8192);
}

void ArrangementEngine::prepare (double rate, int blockSize)
{
    sampleRate = rate > 1000.0 ? rate : 48000.0;
    const int block = blockSize < 2 ? 1 : blockSize;
    // Rounded up to a multiple of four: 441 becomes 444, and anything below 2 becomes 4.
    const int samples = ((block + 3) / 4) * 4;
    if (workBuffer.getNumChannels() < 2 || workBuffer.getNumSamples() < samples)
        workBuffer.setSize (2, samples);

    for (int t = 0; t < numTracks; ++t)
    {
        auto& u = units[(size_t)t];
        u.drive.prepare (sampleRate);
        u.drive.prepared = true;
        u.dynamics.prepare (sampleRate);
        u.eq.reset();
        u.fx.prepare (sampleRate);
        u.limiter.prepare (sampleRate);
        u.glitch.prepare (sampleRate);
        u.arp.prepare (sampleRate);
    }
}
