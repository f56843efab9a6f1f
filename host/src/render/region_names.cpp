/*
 * Gives each region a name that is unique regardless of letter case: its own label, or a default
 * built from its kind and its number within that kind. find_region_name compares in the same way,
 * so a typed name matches at most one of them.
 */
#include "tessivar_host/region_names.h"

#include <cctype>

#include "tessivar_host/frame.h"

namespace tessivar_host {

namespace {

bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    // The casts matter because tolower is undefined for negative char values other than EOF.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

// The result points into names and is valid only while that vector is unchanged.
const std::string* find_region_name(const std::vector<std::string>& names, const std::string& text) {
    for (const std::string& n : names)
        if (same_name(n, text)) return &n;
    return nullptr;
}

std::vector<std::string> region_names(const std::vector<RegionLabel>& regions) {
    std::vector<std::string> out(regions.size());
    std::vector<std::string> taken;
    // Given labels first, so that a default never takes a name given later.
    for (size_t i = 0; i < regions.size(); ++i) {
        const std::string& l = regions[i].label;
        if (l.empty()) continue;
        if (find_region_name(taken, l)) throw Error("two regions are named '" + l + "'");
        if (same_name(l, "atm")) throw Error("'atm' names the atmosphere, not a region");
        taken.push_back(l);
        out[i] = l;
    }
    size_t counts[5] = {0, 0, 0, 0, 0};
    for (size_t i = 0; i < regions.size(); ++i) {
        // Labelled regions are counted too, so an unlabelled second one of its kind gets number 1,
        // not 0.
        const size_t number = counts[size_t(regions[i].kind)]++;
        if (!regions[i].label.empty()) continue;
        const std::string d = default_label(regions[i].kind, number);
        if (find_region_name(taken, d))
            throw Error("region name '" + d + "' is given to another region; name both");
        taken.push_back(d);
        out[i] = d;
    }
    return out;
}

}  // namespace tessivar_host
