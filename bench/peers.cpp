/*
 * Does the engine's jobs with OpenCV chains on the same Scene, for comparison. The constructor
 * wraps the scene's gray and raw frames without copying them and builds the lookup tables once;
 * each method then runs its chain and leaves the result in Impl's own images. noise_reduction
 * filters a copy of the scene's yuv taken at construction, so render the scene before creating
 * Peers. Built without OpenCV, the methods do nothing and available() returns false.
 */
#include "peers.h"

#if TESSIVAR_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace bench {

#if TESSIVAR_BENCH_OPENCV

// Holds a reference to the scene and image headers on its vectors, so the scene must outlive this
// object and must not reallocate gray or raw.
struct Peers::Impl {
    const Scene& s;
    cv::Mat gray, raw16;          // source size
    cv::Mat lut_yuv, lut_bgr;     // 256 x 1, 3 channels
    cv::Mat label_lut;            // 256 x 1, 1 channel
    cv::Mat scaled, colored, i420, quant, scaled_q, smoothed, labels;
    std::vector<uint8_t> nv16, nv16_in, nv16_out;
    cv::Mat y_in, uv_in, y_out, uv_out;  // headers on nv16_in / nv16_out
    cv::Mat planes_in[2], planes_out[2];
    double alpha = 1.0, beta = 0.0;

    explicit Impl(const Scene& sc) : s(sc) {
        const auto& z = s.size;
        gray = cv::Mat(int(z.sh), int(z.sw), CV_8UC1, const_cast<uint8_t*>(s.gray.data()));
        raw16 = cv::Mat(int(z.sh), int(z.sw), CV_16UC1, const_cast<uint16_t*>(s.raw.data()));
        lut_yuv.create(256, 1, CV_8UC3);
        lut_bgr.create(256, 1, CV_8UC3);
        for (int i = 0; i < 256; ++i) {
            const uint32_t e = s.color_palette[i];
            // Undoes the U, Y, V, Y packing of pack_rgb. The table stores Y, U, V in channels 0,
            // 1, 2, the order pack_nv16 reads.
            const int y = (e >> 16) & 255, u = e >> 24, v = (e >> 8) & 255;
            lut_yuv.at<cv::Vec3b>(i) = cv::Vec3b(uint8_t(y), uint8_t(u), uint8_t(v));
            const double c = y - 16.0, d = u - 128.0, f = v - 128.0;
            // Blue comes first, as the later BGR conversion expects; saturate_cast rounds and
            // limits to 0..255.
            lut_bgr.at<cv::Vec3b>(i) = cv::Vec3b(cv::saturate_cast<uint8_t>(c + 1.772 * d),
                                                 cv::saturate_cast<uint8_t>(c - 0.344 * d - 0.714 * f),
                                                 cv::saturate_cast<uint8_t>(c + 1.402 * f));
        }
        // The alarm test on the smoothed 8-bit frame, as one label table.
        label_lut.create(256, 1, CV_8UC1);
        const double range = double(s.raw_max) - s.raw_min + 1;
        // Wide ranges are squeezed into 8 bits, narrow ones only shifted down by raw_min. For
        // 6000..8000 alpha is about 0.127, so a lower threshold of 7500 lands at level 191.
        alpha = range > 255 ? 255.0 / range : 1.0;
        beta = -double(s.raw_min) * alpha;
        const int lo = int((s.thr_lo - s.raw_min) * alpha), hi = int((s.thr_hi - s.raw_min) * alpha);
        for (int i = 0; i < 256; ++i) label_lut.at<uint8_t>(i) = (i >= lo && i <= hi) ? 1 : 0;

        const size_t dn = size_t(z.dw) * z.dh;
        nv16.assign(2 * dn, 0);
        nv16_in.assign(s.yuv.begin(), s.yuv.end());
        nv16_out.assign(2 * dn, 0);
        y_in = cv::Mat(int(z.dh), int(z.dw), CV_8UC1, nv16_in.data());
        // Chroma is full height and half width with two bytes per element, so with an even dw its
        // rows are as long as the luma rows.
        uv_in = cv::Mat(int(z.dh), int(z.dw / 2), CV_8UC2, nv16_in.data() + dn);
        y_out = cv::Mat(int(z.dh), int(z.dw), CV_8UC1, nv16_out.data());
        uv_out = cv::Mat(int(z.dh), int(z.dw / 2), CV_8UC2, nv16_out.data() + dn);
    }

    void resize_gray() {
        cv::resize(gray, scaled, cv::Size(int(s.size.dw), int(s.size.dh)), 0, 0, cv::INTER_LINEAR);
    }

    // Y from channel 0; U and V of each pixel pair averaged (truncated).
    void pack_nv16() {
        const size_t dn = size_t(s.size.dw) * s.size.dh;
        const uint8_t* p = colored.ptr<uint8_t>();
        uint8_t* y = nv16.data();
        uint8_t* uv = nv16.data() + dn;
        // Walks the picture as one continuous run, so dw must be even for a pair to stay within
        // its row. U goes to even offsets and V to odd ones; U values 100 and 103 give 101.
        for (size_t k = 0; k + 1 < dn; k += 2) {
            const uint8_t* a = p + 3 * k;
            y[k] = a[0];
            y[k + 1] = a[3];
            uv[k] = uint8_t((a[1] + a[4]) >> 1);
            uv[k + 1] = uint8_t((a[2] + a[5]) >> 1);
        }
    }
};

Peers::Peers(const Scene& scene) : impl_(new Impl(scene)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
Peers::~Peers() = default;
bool Peers::available() { return true; }

void Peers::scale() { impl_->resize_gray(); }

void Peers::color_map() {
    impl_->resize_gray();
    // The table already holds YUV, so no colour conversion follows, only packing.
    cv::applyColorMap(impl_->scaled, impl_->colored, impl_->lut_yuv);
    impl_->pack_nv16();
}

void Peers::color_map_i420() {
    impl_->resize_gray();
    cv::applyColorMap(impl_->scaled, impl_->colored, impl_->lut_bgr);
    // I420 halves chroma in both directions, whereas the NV16 of color_map halves it only
    // horizontally.
    cv::cvtColor(impl_->colored, impl_->i420, cv::COLOR_BGR2YUV_I420);
}

void Peers::alarm_mask() {
    auto& m = *impl_;
    // beta moves raw_min to 0 first, so taking the absolute value does not fold low samples
    // upwards.
    cv::convertScaleAbs(m.raw16, m.quant, m.alpha, m.beta);
    cv::resize(m.quant, m.scaled_q, cv::Size(int(m.s.size.dw), int(m.s.size.dh)), 0, 0,
               cv::INTER_LINEAR);
    cv::blur(m.scaled_q, m.smoothed, cv::Size(3, 3));  // reflect-101 border
    cv::LUT(m.smoothed, m.label_lut, m.labels);
}

void Peers::noise_reduction(int d) {
    auto& m = *impl_;
    const double sigma_space = 1e6;  // every window position counts alike
    // bilateralFilter accepts one or three channels, not the two of interleaved UV, so U and V are
    // filtered apart.
    cv::split(m.uv_in, m.planes_in);
    // y_out already has the right size and type, so OpenCV writes into nv16_out through it instead
    // of allocating; the merge into uv_out works the same way.
    cv::bilateralFilter(m.y_in, m.y_out, d, 8.0, sigma_space);
    cv::bilateralFilter(m.planes_in[0], m.planes_out[0], d, 8.0, sigma_space);
    cv::bilateralFilter(m.planes_in[1], m.planes_out[1], d, 8.0, sigma_space);
    cv::merge(m.planes_out, 2, m.uv_out);
}

#else  // no OpenCV: the peers are left out

// Empty, but still needed so that unique_ptr can destroy it.
struct Peers::Impl {};
Peers::Peers(const Scene&) {}
Peers::~Peers() = default;
bool Peers::available() { return false; }
void Peers::scale() {}
void Peers::color_map() {}
void Peers::color_map_i420() {}
void Peers::alarm_mask() {}
void Peers::noise_reduction(int) {}

#endif

}  // namespace bench
