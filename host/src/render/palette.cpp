#include "tessivar_host/palette.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "tessivar_host/containers.h"
#include "tessivar_host/frame.h"
#include "tessivar_host/yuv_rgb.h"

namespace tessivar_host {

namespace palette_data {
extern const uint8_t inferno[256][3];
extern const uint8_t magma[256][3];
}  // namespace palette_data

namespace {

uint8_t clamp_round(double x) {
    if (x < 0) return 0;
    if (x >= 255) return 255;
    return uint8_t(std::floor(x + 0.5));  // x >= 0: half away from zero
}

struct Point {
    double at;
    double r, g, b;
};

std::vector<Rgb> from_points(const std::vector<Point>& pts) {
    std::vector<Rgb> out(256);
    for (int i = 0; i < 256; ++i) {
        double t = i / 255.0;
        size_t k = 1;
        while (k + 1 < pts.size() && pts[k].at < t) ++k;
        const Point& a = pts[k - 1];
        const Point& b = pts[k];
        double f = b.at > a.at ? std::clamp((t - a.at) / (b.at - a.at), 0.0, 1.0) : 0.0;
        out[i] = Rgb{clamp_round(a.r + (b.r - a.r) * f), clamp_round(a.g + (b.g - a.g) * f),
                     clamp_round(a.b + (b.b - a.b) * f)};
    }
    return out;
}

std::vector<Rgb> from_table(const uint8_t (*t)[3]) {
    std::vector<Rgb> out(256);
    for (int i = 0; i < 256; ++i) out[i] = Rgb{t[i][0], t[i][1], t[i][2]};
    return out;
}

}  // namespace

uint32_t pack_yuv(uint8_t y, uint8_t u, uint8_t v) {
    return uint32_t(u) << 24 | uint32_t(y) << 16 | uint32_t(v) << 8 | uint32_t(y);
}

Rgb yuv_to_rgb(uint8_t Y, uint8_t U, uint8_t V) { return Rgb{yuv_red(Y, V), yuv_green(Y, U, V), yuv_blue(Y, U)}; }

Rgb entry_to_rgb(uint32_t e) { return yuv_to_rgb(uint8_t(e >> 16), uint8_t(e >> 24), uint8_t(e >> 8)); }

namespace {

// Integer range [lo, hi] of x for which clamp_round(base + k * x) == target,
// intersected with -128..127 (k > 0). Empty when lo > hi.
void channel_range(int target, double base, double k, int* lo, int* hi) {
    // clamp_round(z) == t  <=>  t - 0.5 <= z < t + 0.5, open at the clamped ends.
    double zlo = target == 0 ? -1e6 : target - 0.5;
    double zhi = target == 255 ? 1e6 : target + 0.5;
    int a = int(std::ceil((zlo - base) / k));
    int b = int(std::ceil((zhi - base) / k)) - 1;  // z < zhi
    *lo = std::max(a, -128);
    *hi = std::min(b, 127);
}

}  // namespace

uint32_t rgb_to_yuv(Rgb c) {
    // Real-valued inverse of the linear conversion.
    const double R = c.r, G = c.g, B = c.b;
    const double ku = 0.34375 / 1.734375, kv = 0.703125 / 1.375;
    const double yl = (G + ku * B + kv * R) / (1.0 + ku + kv);
    const double ul = (B - yl) / 1.734375, vl = (R - yl) / 1.375;
    // Exact search: for each luma (nearest to the real solution first), the
    // V values that give R, and for each of them the U values that give both
    // B and G. Every step is an interval, so this is fast and complete.
    const int y0 = std::clamp(int(std::lround(yl)), 0, 255);
    for (int d = 0; d < 512; ++d) {
        int Y = (d & 1) ? y0 + (d + 1) / 2 : y0 - d / 2;
        if (Y < 0 || Y > 255) continue;
        int vlo, vhi, ulo, uhi;
        channel_range(c.r, Y, 1.375, &vlo, &vhi);
        channel_range(c.b, Y, 1.734375, &ulo, &uhi);
        if (vlo > vhi || ulo > uhi) continue;
        int best_u = 0, best_v = 0;
        double best_dist = 1e30;
        for (int v = vlo; v <= vhi; ++v) {
            // G = Y - 0.34375 u - 0.703125 v: decreasing in u.
            double base = Y - 0.703125 * v;
            double zlo = c.g == 0 ? -1e6 : c.g - 0.5, zhi = c.g == 255 ? 1e6 : c.g + 0.5;
            // zlo <= base - 0.34375 u < zhi
            int a = int(std::floor((base - zhi) / 0.34375)) + 1;
            int b = int(std::floor((base - zlo) / 0.34375));
            a = std::max(a, ulo);
            b = std::min(b, uhi);
            for (int u = a; u <= b; ++u) {
                Rgb o = yuv_to_rgb(uint8_t(Y), uint8_t(u + 128), uint8_t(v + 128));
                if (!(o == c)) continue;  // guards the interval arithmetic
                double dist = (u - ul) * (u - ul) + (v - vl) * (v - vl);
                if (dist < best_dist) { best_dist = dist; best_u = u; best_v = v; }
            }
        }
        if (best_dist < 1e30) return pack_yuv(uint8_t(Y), uint8_t(best_u + 128), uint8_t(best_v + 128));
    }
    // Not reachable: the entry near the real solution with the smallest
    // largest channel error.
    const int u0 = int(std::lround(ul)) + 128, v0 = int(std::lround(vl)) + 128;
    uint32_t best = 0;
    int best_max = 1 << 30, best_sum = 1 << 30;
    for (int dy = -8; dy <= 8; ++dy)
        for (int du = -8; du <= 8; ++du)
            for (int dv = -8; dv <= 8; ++dv) {
                int Y = std::clamp(y0 + dy, 0, 255), U = std::clamp(u0 + du, 0, 255), V = std::clamp(v0 + dv, 0, 255);
                Rgb o = yuv_to_rgb(uint8_t(Y), uint8_t(U), uint8_t(V));
                int er = std::abs(int(o.r) - c.r), eg = std::abs(int(o.g) - c.g), eb = std::abs(int(o.b) - c.b);
                int mx = std::max({er, eg, eb}), sum = er * er + eg * eg + eb * eb;
                if (mx < best_max || (mx == best_max && sum < best_sum)) {
                    best_max = mx;
                    best_sum = sum;
                    best = pack_yuv(uint8_t(Y), uint8_t(U), uint8_t(V));
                }
            }
    return best;
}

const std::vector<std::string>& palette_names() {
    static const std::vector<std::string> names = {"white-hot", "black-hot", "iron", "rainbow", "inferno", "magma"};
    return names;
}

std::vector<Rgb> builtin_palette_rgb(const std::string& name) {
    std::vector<Rgb> out(256);
    if (name == "white-hot" || name == "gray" || name == "grey") {
        for (int i = 0; i < 256; ++i) out[i] = Rgb{uint8_t(i), uint8_t(i), uint8_t(i)};
    } else if (name == "black-hot") {
        for (int i = 0; i < 256; ++i) out[i] = Rgb{uint8_t(255 - i), uint8_t(255 - i), uint8_t(255 - i)};
    } else if (name == "iron" || name == "ironbow") {
        out = from_points({{0.00, 0, 0, 0},
                           {0.12, 32, 0, 92},
                           {0.26, 100, 0, 148},
                           {0.40, 170, 10, 140},
                           {0.52, 215, 45, 90},
                           {0.64, 240, 100, 30},
                           {0.77, 252, 155, 0},
                           {0.90, 255, 215, 50},
                           {1.00, 255, 255, 240}});
    } else if (name == "rainbow") {
        // Hue from blue-violet (cold) through cyan, green and yellow to red.
        for (int i = 0; i < 256; ++i) {
            double h = (1.0 - i / 255.0) * 260.0 / 60.0;  // sextant position
            int s = std::min(int(h), 4);
            double f = h - s;
            double r = 0, g = 0, b = 0;
            switch (s) {
            case 0: r = 1; g = f; b = 0; break;      // red -> yellow
            case 1: r = 1 - f; g = 1; b = 0; break;  // yellow -> green
            case 2: r = 0; g = 1; b = f; break;      // green -> cyan
            case 3: r = 0; g = 1 - f; b = 1; break;  // cyan -> blue
            default: r = f; g = 0; b = 1; break;     // blue -> violet
            }
            // Kept just inside the gamut of 8-bit YUV, so every entry converts
            // back within one step.
            out[i] = Rgb{clamp_round(12 + r * 231), clamp_round(12 + g * 231), clamp_round(12 + b * 231)};
        }
    } else if (name == "inferno") {
        out = from_table(palette_data::inferno);
    } else if (name == "magma") {
        out = from_table(palette_data::magma);
    } else {
        throw std::invalid_argument("unknown palette '" + name + "'");
    }
    return out;
}

Palette palette_from_rgb(const std::vector<Rgb>& colours) {
    if (colours.size() != 256) throw std::invalid_argument("a palette needs 256 colours");
    Palette p{};
    for (int i = 0; i < 256; ++i) p[i] = rgb_to_yuv(colours[i]);
    return p;
}

// Converting 256 colours to the nearest YUV entries is a search (about
// 10 ms a palette), and every RenderSettings starts from a built-in
// palette: each is converted once per process and kept.
Palette builtin_palette(const std::string& name) {
    static std::mutex lock;
    static std::map<std::string, Palette> made;
    {
        std::lock_guard<std::mutex> g(lock);
        auto it = made.find(name);
        if (it != made.end()) return it->second;
    }
    Palette p = palette_from_rgb(builtin_palette_rgb(name));  // throws for unknown names: nothing kept
    std::lock_guard<std::mutex> g(lock);
    return made.emplace(name, p).first->second;
}

Palette solid_palette(Rgb c) {
    Palette p{};
    p.fill(rgb_to_yuv(c));
    return p;
}

Palette palette_from_file(const std::string& path) {
    Bytes b = read_file(path, 16u << 20);
    std::vector<Rgb> cols;
    if (is_png(b.data(), b.size())) {
        // 256 pixels at most, checked from the header before decoding.
        DecodeLimits limits;
        limits.max_pixels = 256;
        RgbImage img;
        try {
            img = decode_png_rgb8(b.data(), b.size(), path, limits);
        } catch (const Error& e) {
            if (std::string(e.what()).find("larger than supported") == std::string::npos) throw;
            fail(path, "palette PNG is larger than 256 pixels; 256x1 or 1x256 is needed");
        }
        if (!((img.width == 256 && img.height == 1) || (img.width == 1 && img.height == 256)))
            fail(path, "palette PNG is " + std::to_string(img.width) + "x" + std::to_string(img.height) +
                           "; 256x1 or 1x256 is needed");
        for (int i = 0; i < 256; ++i) cols.push_back(Rgb{img.rgb[3 * i], img.rgb[3 * i + 1], img.rgb[3 * i + 2]});
        return palette_from_rgb(cols);
    }
    // A text palette holds printable characters only; anything else is some
    // other file, which is named as such rather than quoted.
    for (uint8_t c : b)
        if (c == 0 || c == 0x7F || (c < 0x20 && c != '\n' && c != '\r' && c != '\t'))
            fail(path, "not a palette file (binary data; a palette is 256 lines R,G,B or a 256x1 PNG)");
    std::string text(b.begin(), b.end());
    std::istringstream in(text);
    std::string line;
    int lineno = 0;
    while (std::getline(in, line)) {
        ++lineno;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        for (char& ch : line)
            if (ch == ',' || ch == ';' || ch == '\t' || ch == '\r') ch = ' ';
        std::istringstream ls(line);
        std::vector<long> v;
        std::string tok;
        while (ls >> tok) {
            char* end = nullptr;
            long x = std::strtol(tok.c_str(), &end, 10);
            if (*end != 0 || x < 0 || x > 255) {
                // Quote at most a short, printable piece of the token.
                std::string shown;
                for (unsigned char ch : tok.substr(0, 24)) shown += ch >= 0x20 && ch < 0x7F ? char(ch) : '?';
                if (tok.size() > 24) shown += "...";
                fail(path, "line " + std::to_string(lineno) + ": '" + shown + "' is not a value 0..255");
            }
            v.push_back(x);
        }
        if (v.empty()) continue;
        if (v.size() != 3) fail(path, "line " + std::to_string(lineno) + ": expected R,G,B");
        if (cols.size() == 256) fail(path, "more than 256 colours");
        cols.push_back(Rgb{uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2])});
    }
    if (cols.size() != 256) fail(path, "palette has " + std::to_string(cols.size()) + " colours; 256 are needed");
    return palette_from_rgb(cols);
}

bool parse_colour(const std::string& t, Rgb* out) {
    static const std::map<std::string, Rgb> named = {
        {"red", {255, 0, 0}},     {"green", {0, 200, 0}},     {"blue", {0, 64, 255}},
        {"yellow", {255, 255, 0}}, {"cyan", {0, 255, 255}},   {"magenta", {255, 0, 255}},
        {"white", {255, 255, 255}}, {"black", {0, 0, 0}},     {"orange", {255, 140, 0}}};
    auto it = named.find(t);
    if (it != named.end()) { *out = it->second; return true; }
    if (t.size() == 7 && t[0] == '#') {
        char* end = nullptr;
        unsigned long v = std::strtoul(t.c_str() + 1, &end, 16);
        if (*end != 0) return false;
        *out = Rgb{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        return true;
    }
    return false;
}

}  // namespace tessivar_host
