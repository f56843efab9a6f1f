// Benchmarks of every processing call at three size pairs, the scaler on
// its own, a whole frame on the real sample frame (synthetic when the file
// is absent), the OpenCV and libyuv peers (when built with them,
// single-threaded) and memcpy of the output bytes as the floor. Names are <group>/<variant>/<sizes>; bench/report.py
// turns the JSON output into the tables of the README.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_scene.h"
#include "imaging/imaging.h"
#include "peers.h"
#include "simd/kernels.h"

#if TESSIVAR_BENCH_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

using bench::Peers;
using bench::Scene;
using bench::SizePair;

// The peers are built from *scene, and the libyuv peer keeps a reference to it. Holding the Scene
// through a pointer keeps its address fixed when a Prepared is moved into the cache, and declaring
// it first means it is destroyed last, after the peers that read it.
struct Prepared {
    std::unique_ptr<Scene> scene;
    std::unique_ptr<Peers> peers;
    std::unique_ptr<bench::LibyuvPeers> yuv;
};

// One engine per size pair (and one for the real frame), shared by the
// single-threaded benchmarks; the picture the noise reduction reads is the
// colour map's own output.
Prepared& prepared(const SizePair& sp, bool real) {
    // Filled on first use and kept until the program ends. There is no lock around the lookup and
    // insertion, so multi-threaded benchmarks must build their own Scene, as bm_frame_threads
    // does.
    static std::map<std::string, Prepared> cache;
    const std::string key = sp.name() + (real ? "/real" : "");
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    Prepared p;
    p.scene.reset(new Scene(sp, bench::make_raw(sp.sw, sp.sh, real, nullptr)));
    // Both results are ignored here; the benchmarks check their own first calls. The two calls are
    // still needed: bm_yuvnr never runs the colour map itself, so without them it would have no
    // picture made by the engine to read.
    p.scene->color_bar(1);
    p.scene->color_map(0, 0, 0);
    p.peers.reset(new Peers(*p.scene));
    p.yuv.reset(new bench::LibyuvPeers(*p.scene));
    // References into a std::map survive later insertions, so callers may hold on to the returned
    // entry while other size pairs are added.
    return cache.emplace(key, std::move(p)).first->second;
}

// Turns a failed engine call into a skipped benchmark with the code in its message. The caller
// must return at once on false, before entering its timing loop.
bool check(benchmark::State& state, int32_t rc, const char* what) {
    if (rc == CE_OK) return true;
    state.SkipWithError((std::string(what) + " failed with " + std::to_string(rc)).c_str());
    return false;
}

// A plain count, not a rate: 640 x 480 gives 307200. Time per pixel can be worked out from it and
// the measured time.
void set_pixels(benchmark::State& state, const SizePair& sp) {
    state.counters["dst_pixels"] = double(sp.dw) * sp.dh;
}

void reg(const std::string& name, void (*fn)(benchmark::State&, SizePair, bool), SizePair sp,
         bool real = false) {
    benchmark::RegisterBenchmark(name.c_str(), fn, sp, real)->Unit(benchmark::kMicrosecond);
}

// Instruction sets named with --kernels=avx2,avx512,...: each of our calls is
// registered once more per set, as <name>/<set>, and runs with
// TESSIVAR_KERNELS=<set> (that set, the sets it extends and the portable
// forms; "plain" and "portable" work too), so the sets are compared in one
// run. A set the processor lacks runs the next best forms.
std::vector<std::string> g_kernel_sets;

// Registers the plain benchmark and one more per entry of g_kernel_sets, so --kernels=avx2,plain
// makes three out of each name. The list must be complete before the first call, since it is read
// at registration and not when the benchmark runs.
void reg_ours(const std::string& name, void (*fn)(benchmark::State&, SizePair, bool),
              SizePair sp, bool real = false) {
    reg(name, fn, sp, real);
    for (const std::string& set : g_kernel_sets) {
        // Captured by value because the lambda runs long after this loop has ended. The variable
        // is set around the whole of fn, so the untimed first call and the timed loop use the same
        // set.
        benchmark::RegisterBenchmark((name + "/" + set).c_str(),
                                     [fn, set](benchmark::State& st, SizePair p, bool r) {
                                         setenv("TESSIVAR_KERNELS", set.c_str(), 1);
                                         fn(st, p, r);
                                         unsetenv("TESSIVAR_KERNELS");
                                         st.SetLabel("kernels " + set);
                                     },
                                     sp, real)
            ->Unit(benchmark::kMicrosecond);
    }
}

// Takes --kernels=a,b,... out of the arguments.
void take_kernel_sets(int& argc, char** argv) {
    // Arguments that are not this flag are moved down over the ones taken out, and argc shrinks to
    // match, so the benchmark library later sees only its own flags. The flag may be given more
    // than once; the sets add up in order.
    const std::string flag = "--kernels=";
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind(flag, 0) != 0) {
            argv[out++] = argv[i];
            continue;
        }
        std::string list = a.substr(flag.size());
        size_t start = 0;
        // Empty pieces are dropped: "avx2,,plain" gives avx2 and plain. The test is <= so that a
        // trailing comma, which leaves start equal to the size, still yields a valid empty piece.
        // Without a further comma the length passed to substr is huge and is cut at the end of the
        // string.
        while (start <= list.size()) {
            const size_t comma = list.find(',', start);
            const std::string one = list.substr(start, comma - start);
            if (!one.empty()) g_kernel_sets.push_back(one);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    argc = out;
}

// ---- our calls --------------------------------------------------------------

void bm_color_bar(benchmark::State& state, SizePair sp, bool alarm) {
    Scene& s = *prepared(sp, false).scene;
    // The engine is shared through prepared(), so each benchmark sets the configuration it depends
    // on instead of trusting what the last one left.
    s.set_config(CE_KEY_ALARM_STYLE, 0);
    if (!check(state, s.color_bar(alarm ? 1 : 0), "CE_ColorBarCalc_Process")) return;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.color_bar(alarm ? 1 : 0));
        benchmark::ClobberMemory();
    }
    set_pixels(state, sp);
}

// The first three numbers are passed to Scene::color_map on each call; style goes through the
// engine's configuration instead.
struct MapVariant {
    const char* name;
    uint8_t alarm, source, fast_chroma, style;
};
// The index is a template argument of bm_color_map, and main registers each entry by its number. A
// new entry needs its own line there, and reordering changes nothing but the order of the names.
const MapVariant kMapVariants[] = {
    {"gray_normal", 0, 0, 0, 0}, {"gray_fast", 0, 0, 1, 0}, {"value", 0, 1, 0, 0},
    {"alarm_style0", 1, 0, 0, 0}, {"alarm_style1", 1, 0, 0, 1}};

template <int V>
void bm_color_map(benchmark::State& state, SizePair sp, bool) {
    const MapVariant& mv = kMapVariants[V];
    Scene& s = *prepared(sp, false).scene;
    s.set_config(CE_KEY_ALARM_STYLE, mv.style);
    // The last colour bar call on this shared engine may have been made without alarm, so the
    // alarm variants run it again with alarm before mapping.
    if (mv.alarm && !check(state, s.color_bar(1), "CE_ColorBarCalc_Process")) return;
    if (!check(state, s.color_map(mv.alarm, mv.source, mv.fast_chroma), "CE_ColorMap_Process"))
        return;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.color_map(mv.alarm, mv.source, mv.fast_chroma));
        benchmark::ClobberMemory();
    }
    s.set_config(CE_KEY_ALARM_STYLE, 0);
    set_pixels(state, sp);
}

// Times the filter alone. Its input is the picture left by the latest colour map on this engine,
// at the earliest the one made in prepared().
template <int Strength>
void bm_yuvnr(benchmark::State& state, SizePair sp, bool) {
    Scene& s = *prepared(sp, false).scene;
    s.set_config(CE_KEY_NR_STRENGTH, Strength);
    if (!check(state, s.noise_reduction(), "CE_YUVNR_Process")) return;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.noise_reduction());
        benchmark::ClobberMemory();
    }
    // Put back to 0 because the engine stays in the cache for the benchmarks that follow.
    s.set_config(CE_KEY_NR_STRENGTH, 0);
    set_pixels(state, sp);
}

void bm_enhance(benchmark::State& state, SizePair sp, bool) {
    Scene& s = *prepared(sp, false).scene;
    if (!check(state, CE_ImageEnhance_Process(s.engine, s.mask.data(), s.delta.data(),
                                              s.image.data()),
               "CE_ImageEnhance_Process"))
        return;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            CE_ImageEnhance_Process(s.engine, s.mask.data(), s.delta.data(), s.image.data()));
        benchmark::ClobberMemory();
    }
    // The counter keeps the name used by the others but holds source pixels: for 160 x 120 shown
    // at 640 x 480 it is 19200, not 307200.
    state.counters["dst_pixels"] = double(sp.sw) * sp.sh;  // works at source size
}

// The scaler alone, as the colour map runs it: the gray frame enlarged by
// output width / source width.
void bm_scale(benchmark::State& state, SizePair sp, bool) {
    Scene& s = *prepared(sp, false).scene;
    // One factor, taken from the widths, serves both directions: 160 to 640 gives 4.0. The source
    // size is passed as height, then width.
    const float factor = float(sp.dw) / float(sp.sw);
    std::vector<uint8_t> out(size_t(sp.dw) * sp.dh);
    for (auto _ : state) {
        // The kernels are looked up inside the loop, so the cost of choosing them is part of the
        // measured time.
        tessivar::bilinear_scale(tessivar::kernels_for_call(), s.gray.data(), factor,
                                 uint16_t(sp.sh), uint16_t(sp.sw), out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    set_pixels(state, sp);
}

// A user's frame: colour bar with alarm, colour map with alarm, noise
// reduction at strength 50.
constexpr int kFrameNrStrength = 50;

// The three steps run in the order a frame needs: the map uses what the bar calculation prepared,
// and the noise reduction reads the map's picture. Return codes are checked once before the loop
// and ignored while timing.
void bm_frame(benchmark::State& state, SizePair sp, bool real) {
    Scene& s = *prepared(sp, real).scene;
    s.set_config(CE_KEY_ALARM_STYLE, 0);
    s.set_config(CE_KEY_NR_STRENGTH, kFrameNrStrength);
    if (!check(state, s.color_bar(1), "CE_ColorBarCalc_Process") ||
        !check(state, s.color_map(1, 0, 0), "CE_ColorMap_Process") ||
        !check(state, s.noise_reduction(), "CE_YUVNR_Process"))
        return;
    for (auto _ : state) {
        s.color_bar(1);
        s.color_map(1, 0, 0);
        s.noise_reduction();
        benchmark::ClobberMemory();
    }
    s.set_config(CE_KEY_NR_STRENGTH, 0);
    set_pixels(state, sp);
}

// N engines on N threads, each with its own frame buffers.
void bm_frame_threads(benchmark::State& state, SizePair sp, bool real) {
    // The library runs this function once in each thread, so a local Scene gives each its own
    // engine and buffers. Building it before the loop keeps that work out of the timing.
    Scene s(sp, bench::make_raw(sp.sw, sp.sh, real, nullptr));
    s.set_config(CE_KEY_NR_STRENGTH, kFrameNrStrength);
    if (!check(state, s.color_bar(1), "CE_ColorBarCalc_Process")) return;
    for (auto _ : state) {
        s.color_bar(1);
        s.color_map(1, 0, 0);
        s.noise_reduction();
        benchmark::ClobberMemory();
    }
    // The library adds up the counters of all threads and divides by the time, which is wall time
    // here because main asks for UseRealTime. Four threads doing 100 frames each in one second
    // report 400.
    state.counters["fps"] = benchmark::Counter(double(state.iterations()),
                                               benchmark::Counter::kIsRate);
    set_pixels(state, sp);
}

// ---- peers and floor ----------------------------------------------------------

template <int Which>
void bm_peer(benchmark::State& state, SizePair sp, bool real) {
    Prepared& p = prepared(sp, real);
    for (auto _ : state) {
        // Which is known at compile time, so the switch need not cost anything in the loop. Number
        // 5 has no case of its own: main registers bm_peer<5> for the whole frame, which lands in
        // default, as would any other unlisted number.
        switch (Which) {
            case 0: p.peers->color_map(); break;
            case 1: p.peers->color_map_i420(); break;
            case 2: p.peers->alarm_mask(); break;
            case 3: p.peers->noise_reduction(5); break;
            case 4: p.peers->noise_reduction(7); break;
            case 6: p.peers->scale(); break;
            case 7: p.yuv->scale(); break;
            case 8: p.yuv->color_map(); break;
            default:  // the three peers of a whole frame
                p.peers->alarm_mask();
                p.peers->color_map();
                p.peers->noise_reduction(5);
        }
        benchmark::ClobberMemory();
    }
    set_pixels(state, sp);
}

template <int BytesPerPixel>
void bm_memcpy(benchmark::State& state, SizePair sp, bool) {
    // Two bytes per pixel match an NV16 picture and one matches the map: 614400 and 307200 bytes
    // at 640 x 480. Both buffers are filled beforehand, so their memory is already in use when
    // timing starts.
    const size_t n = size_t(sp.dw) * sp.dh * BytesPerPixel;
    std::vector<uint8_t> a(n, 1), b(n, 0);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), n);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    set_pixels(state, sp);
}

std::string cpu_model() {
    std::ifstream f("/proc/cpuinfo");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            // Skips the colon and the space after it. The first processor's line decides; if the
            // file cannot be opened, the loop never runs and the result is "unknown".
            if (colon != std::string::npos) return line.substr(colon + 2);
        }
    }
    return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
#if TESSIVAR_BENCH_OPENCV
    cv::setNumThreads(1);  // the peers run single-threaded, like the engine
#endif
    // Must come before the registrations, which read the list, and before the library checks the
    // arguments, which would reject the flag as unknown.
    take_kernel_sets(argc, argv);
    const bool peers = Peers::available();
    const bool yuv_peers = bench::LibyuvPeers::available();
    for (const SizePair& sp : bench::size_pairs()) {
        const std::string n = "/" + sp.name();
        // The wrappers are needed because the last parameter of bm_color_bar means alarm, while
        // the registration passes whether to use the real frame there. They capture nothing, so
        // they convert to the plain function pointer that reg_ours takes.
        reg_ours("colorbar/noalarm" + n, [](benchmark::State& s, SizePair p, bool) { bm_color_bar(s, p, false); }, sp);
        reg_ours("colorbar/alarm" + n, [](benchmark::State& s, SizePair p, bool) { bm_color_bar(s, p, true); }, sp);
        reg_ours(std::string("colormap/") + kMapVariants[0].name + n, bm_color_map<0>, sp);
        reg_ours(std::string("colormap/") + kMapVariants[1].name + n, bm_color_map<1>, sp);
        reg_ours(std::string("colormap/") + kMapVariants[2].name + n, bm_color_map<2>, sp);
        reg_ours(std::string("colormap/") + kMapVariants[3].name + n, bm_color_map<3>, sp);
        reg_ours(std::string("colormap/") + kMapVariants[4].name + n, bm_color_map<4>, sp);
        reg_ours("yuvnr/strength0" + n, bm_yuvnr<0>, sp);
        reg_ours("yuvnr/strength50" + n, bm_yuvnr<50>, sp);
        reg_ours("enhance/default" + n, bm_enhance, sp);
        const bool scaled = sp.dw != sp.sw;  // equal widths copy, no scaler
        if (scaled) reg_ours("scale/ours" + n, bm_scale, sp);
        if (peers) {
            reg("peer_colormap/opencv" + n, bm_peer<0>, sp);
            reg("peer_colormap_i420/opencv" + n, bm_peer<1>, sp);
            reg("peer_mask/opencv" + n, bm_peer<2>, sp);
            reg("peer_nr_d5/opencv" + n, bm_peer<3>, sp);
            reg("peer_nr_d7/opencv" + n, bm_peer<4>, sp);
            if (scaled) reg("peer_scale/opencv" + n, bm_peer<6>, sp);
        }
        if (yuv_peers) {
            if (scaled) reg("peer_scale/libyuv" + n, bm_peer<7>, sp);
            reg("peer_colormap/libyuv" + n, bm_peer<8>, sp);
        }
        reg("memcpy_nv16/floor" + n, bm_memcpy<2>, sp);
        reg("memcpy_map/floor" + n, bm_memcpy<1>, sp);
    }

    // Whole frame on the real sample frame (synthetic when it is absent).
    const SizePair full{640, 480, 640, 480};
    bool got_real = false;
    // Called only for the flag; the pixels are thrown away. The names and the context below must
    // say which frame is used before any benchmark has loaded it.
    bench::make_raw(640, 480, true, &got_real);
    const std::string fname = std::string(got_real ? "real_" : "synthetic_") + full.name();
    reg_ours("frame/ours/" + fname, bm_frame, full, true);
    if (peers) reg("frame/peers/" + fname, bm_peer<5>, full, true);
    const unsigned cores = std::thread::hardware_concurrency();
    auto* t = benchmark::RegisterBenchmark(("frame_threads/ours/" + fname).c_str(),
                                           bm_frame_threads, full, true);
    t->Unit(benchmark::kMicrosecond)->UseRealTime();
    // Doubles up to the number of cores, and the next line adds the full count when it is not a
    // power of two: 6 cores give 1, 2, 4 and 6. If the count is unknown (0), no thread count is
    // added and the benchmark runs on one thread.
    for (unsigned n = 1; n <= cores; n *= 2) t->Threads(int(n));
    if (cores > 1 && (cores & (cores - 1)) != 0) t->Threads(int(cores));

    benchmark::AddCustomContext("cpu_model", cpu_model());
    benchmark::AddCustomContext("cores", std::to_string(cores));
    benchmark::AddCustomContext("frame", got_real ? "ir_2412_raw.tif" : "synthetic");
    benchmark::AddCustomContext("frame_nr_strength", std::to_string(kFrameNrStrength));
    const char* forced = std::getenv("TESSIVAR_FORCE_SCALAR");
    benchmark::AddCustomContext("force_scalar", forced ? forced : "");
    // TESSIVAR_KERNELS=plain|portable|avx2|... runs the library with that form.
    const char* kernels = std::getenv("TESSIVAR_KERNELS");
    // Read before any benchmark runs, so this is the value given from outside and not one set by
    // reg_ours.
    benchmark::AddCustomContext("kernels", kernels ? kernels : "");
    benchmark::AddCustomContext("opencv_peers", peers ? "yes" : "no");
    benchmark::AddCustomContext("libyuv_peers", yuv_peers ? "yes" : "no");
    std::string sets;
    for (const std::string& k : g_kernel_sets) sets += (sets.empty() ? "" : ",") + k;
    benchmark::AddCustomContext("kernel_sets", sets);

    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows, so whatever is left is a mistake and ends the
    // program before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
