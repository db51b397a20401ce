// SPDX-License-Identifier: MIT
// Integrated loudness of a stereo signal after ITU-R BS.1770: K-weighting
// (a high shelf and a high-pass), mean squares over 400 ms blocks that
// overlap by 75 %, an absolute gate at -70 LUFS and a relative one 10 LU below.
#pragma once

#include <cmath>
#include <vector>

namespace loudness {

struct Biquad {
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double run(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// The two stages for any rate, from their analogue prototypes.
inline std::vector<Biquad> kWeighting(double rate) {
    constexpr double kPi = 3.14159265358979323846;
    std::vector<Biquad> stages;
    {
        const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
        const double k = std::tan(kPi * f0 / rate);
        const double vh = std::pow(10.0, gainDb / 20.0);
        const double vb = std::pow(vh, 0.4996667741545416);
        const double a0 = 1.0 + k / q + k * k;
        stages.push_back({(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0,
                          (vh - vb * k / q + k * k) / a0, 2.0 * (k * k - 1.0) / a0,
                          (1.0 - k / q + k * k) / a0});
    }
    {
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        const double k = std::tan(kPi * f0 / rate);
        const double a0 = 1.0 + k / q + k * k;
        stages.push_back({1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0});
    }
    return stages;
}

// LUFS of the two channels; -inf when every block is gated away.
inline double integrated(const std::vector<float>& left, const std::vector<float>& right,
                         double rate) {
    std::vector<double> power(left.size(), 0.0); // K-weighted, both channels summed
    for (const std::vector<float>* channel : {&left, &right}) {
        std::vector<Biquad> k = kWeighting(rate);
        for (size_t i = 0; i < channel->size(); ++i) {
            const double y = k[1].run(k[0].run((*channel)[i]));
            power[i] += y * y;
        }
    }
    const size_t block = static_cast<size_t>(0.4 * rate);
    const size_t hop = block / 4;
    std::vector<double> blocks;
    for (size_t start = 0; start + block <= power.size(); start += hop) {
        double sum = 0;
        for (size_t i = start; i < start + block; ++i) {
            sum += power[i];
        }
        blocks.push_back(sum / static_cast<double>(block));
    }
    auto lufs = [](double meanSquare) { return -0.691 + 10.0 * std::log10(meanSquare); };
    auto gatedMean = [&](double threshold) {
        double sum = 0;
        int n = 0;
        for (double z : blocks) {
            if (lufs(z) > threshold) {
                sum += z;
                ++n;
            }
        }
        return n > 0 ? sum / n : 0.0;
    };
    const double absolute = gatedMean(-70.0);
    if (!(absolute > 0.0)) {
        return -INFINITY;
    }
    const double relative = gatedMean(lufs(absolute) - 10.0);
    return relative > 0.0 ? lufs(relative) : -INFINITY;
}

} // namespace loudness
