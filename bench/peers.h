// What a user would reach for instead of the engine: OpenCV chains and
// libyuv chains that do the same jobs, and memcpy of the output bytes as
// the floor.
#ifndef TESSIVAR_BENCH_PEERS_H
#define TESSIVAR_BENCH_PEERS_H

#include <cstdint>
#include <memory>

#include "bench_scene.h"

namespace bench {

class Peers {
public:
    explicit Peers(const Scene& scene);
    ~Peers();
    static bool available();

    // resize (INTER_LINEAR) of the gray frame to the output size alone.
    void scale();
    // resize (INTER_LINEAR) + applyColorMap with the palette as a 3-channel
    // YUV table + packing into NV16 (pair-averaged chroma).
    void color_map();
    // resize + applyColorMap (RGB palette) + cvtColor(BGR2YUV_I420).
    void color_map_i420();
    // convertScaleAbs + resize + blur 3x3 + LUT to region labels.
    void alarm_mask();
    // bilateralFilter on Y, U and V with split and merge; d = 5 or 7.
    void noise_reduction(int d);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The libyuv peers (when built with libyuv).
class LibyuvPeers {
public:
    explicit LibyuvPeers(const Scene& scene);
    ~LibyuvPeers();
    static bool available();

    // ScalePlane (kFilterBilinear) of the gray frame to the output size.
    void scale();
    // ScalePlane + a plain loop through the palette as ARGB words +
    // ARGBToJ422 + MergeUVPlane into the NV16 chroma plane.
    void color_map();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace bench

#endif  // TESSIVAR_BENCH_PEERS_H
