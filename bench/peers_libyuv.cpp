// The libyuv peers: the scaler alone, and a colour-map chain built from
// libyuv calls around one plain palette loop.
#include "peers.h"

#include <vector>

#if TESSIVAR_BENCH_LIBYUV
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>
#endif

namespace bench {

#if TESSIVAR_BENCH_LIBYUV

struct LibyuvPeers::Impl {
    const Scene& s;
    std::vector<uint8_t> scaled, u, v, nv16;
    std::vector<uint32_t> argb_lut, argb;

    explicit Impl(const Scene& sc) : s(sc) {
        const auto& z = s.size;
        const size_t dn = size_t(z.dw) * z.dh;
        scaled.assign(dn, 0);
        argb.assign(dn, 0);
        u.assign(dn / 2, 0);
        v.assign(dn / 2, 0);
        nv16.assign(2 * dn, 0);
        // The colour palette as ARGB words (B, G, R, A in memory), the same
        // conversion the OpenCV peer's BGR table uses.
        argb_lut.resize(256);
        for (int i = 0; i < 256; ++i) {
            const uint32_t e = s.color_palette[i];
            const double c = double((e >> 16) & 255) - 16.0, d = double(e >> 24) - 128.0,
                         f = double((e >> 8) & 255) - 128.0;
            auto sat = [](double x) { return uint32_t(x < 0 ? 0 : x > 255 ? 255 : int(x + 0.5)); };
            argb_lut[i] = 0xFF000000u | sat(c + 1.402 * f) << 16 |
                          sat(c - 0.344 * d - 0.714 * f) << 8 | sat(c + 1.772 * d);
        }
    }

    void scale() {
        const auto& z = s.size;
        libyuv::ScalePlane(s.gray.data(), int(z.sw), int(z.sw), int(z.sh), scaled.data(),
                           int(z.dw), int(z.dw), int(z.dh), libyuv::kFilterBilinear);
    }
};

LibyuvPeers::LibyuvPeers(const Scene& scene) : impl_(new Impl(scene)) {}
LibyuvPeers::~LibyuvPeers() = default;
bool LibyuvPeers::available() { return true; }

void LibyuvPeers::scale() { impl_->scale(); }

void LibyuvPeers::color_map() {
    Impl& m = *impl_;
    const int w = int(m.s.size.dw), h = int(m.s.size.dh);
    m.scale();
    const size_t dn = m.scaled.size();
    for (size_t i = 0; i < dn; ++i) m.argb[i] = m.argb_lut[m.scaled[i]];
    uint8_t* y = m.nv16.data();
    libyuv::ARGBToJ422(reinterpret_cast<const uint8_t*>(m.argb.data()), 4 * w, y, w, m.u.data(),
                       w / 2, m.v.data(), w / 2, w, h);
    libyuv::MergeUVPlane(m.u.data(), w / 2, m.v.data(), w / 2, y + dn, w, w / 2, h);
}

#else  // no libyuv: the peers are left out

struct LibyuvPeers::Impl {};
LibyuvPeers::LibyuvPeers(const Scene&) {}
LibyuvPeers::~LibyuvPeers() = default;
bool LibyuvPeers::available() { return false; }
void LibyuvPeers::scale() {}
void LibyuvPeers::color_map() {}

#endif

}  // namespace bench
