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

    // runFloat over n samples of both channels in place (right may be null): the same samples as
    // runFloat one by one.
    void runFloatBlock (float* left, float* right, int n) noexcept
    {
        runBiquadBlock (b0, b1, b2, a1, a2, z1[0], z2[0], z1[1], z2[1], left, right, n);
    }

    // One section in transposed direct form II over n samples in place, each output rounded to
    // float, with its state in registers and the two channels' recursions side by side (right may
    // be null; its state is then left alone).
    static void runBiquadBlock (double b0, double b1, double b2, double a1, double a2, double& leftZ1, double& leftZ2,
                                double& rightZ1, double& rightZ2, float* left, float* right, int n) noexcept
    {
        double l1 = leftZ1, l2 = leftZ2;
        if (right == nullptr)
        {
            for (int i = 0; i < n; ++i)
            {
                const double x = left[i];
                const double y = b0 * x + l1;
                l1 = b1 * x - a1 * y + l2;
                l2 = b2 * x - a2 * y;
                left[i] = (float)y;
            }
        }
        else
        {
            double r1 = rightZ1, r2 = rightZ2;
            for (int i = 0; i < n; ++i)
            {
                const double xl = left[i], xr = right[i];
                const double yl = b0 * xl + l1, yr = b0 * xr + r1;
                l1 = b1 * xl - a1 * yl + l2;
                r1 = b1 * xr - a1 * yr + r2;
                l2 = b2 * xl - a2 * yl;
                r2 = b2 * xr - a2 * yr;
                left[i] = (float)yl;
                right[i] = (float)yr;
            }
            rightZ1 = r1;
            rightZ2 = r2;
        }
        leftZ1 = l1;
        leftZ2 = l2;
    }

private:
    void set (double nb0, double nb1, double nb2, double a0, double na1, double na2) noexcept;
};
