#pragma once

// Double-precision biquads in the audio-EQ cookbook form, run as transposed direct form II.
struct CookbookBiquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1[2]{};
    double z2[2]{};

    void lowPass (double rate, double hz, double q) noexcept;
    void highPass (double rate, double hz, double q) noexcept;
    void bell (double rate, double hz, double q, double db) noexcept;
    void lowShelf (double rate, double hz, double slope, double db) noexcept;
    void highShelf (double rate, double hz, double slope, double db) noexcept;
    void identity() noexcept
    {
        b0 = 1.0;
        b1 = b2 = a1 = a2 = 0.0;
    }

    void clear() noexcept { z1[0] = z1[1] = z2[0] = z2[1] = 0.0; }

    double run (double x, int ch) noexcept
    {
        const double y = b0 * x + z1[ch];
        z1[ch] = b1 * x - a1 * y + z2[ch];
        z2[ch] = b2 * x - a2 * y;
        return y;
    }

    // One section with its output rounded to float, as between sections of a chain.
    float runFloat (float x, int ch) noexcept { return (float)run ((double)x, ch); }

private:
    void set (double nb0, double nb1, double nb2, double a0, double na1, double na2) noexcept;
};
