// The names of a picture's regions, decided once for every front end (the
// tool's --spot ...:label=NAME, Python's {"label": NAME}): a region is
// named by the label given to it or, without one, by its kind's default
// (default_label: Sp1, Bx1, El1, Po1, Li1, numbered by kind in order).
// Temperature differences refer to regions by these names, whatever their
// case, so no two may be alike.
#pragma once

#include <string>
#include <vector>

#include "tessivar_host/annotate.h"

namespace tessivar_host {

// One region to name: its kind and the label given to it ("" for none).
// Its number among its kind is its place among the regions of that kind.
struct RegionLabel {
    MarkKind kind = MarkKind::spot;
    std::string label;
};

// Each region's name, in the order given. Error, in the order the checks
// are made over the given labels first, then the defaults:
//   "two regions are named 'X'"    a label given twice (capitals and small
//                                  letters alike), X as its second spelling;
//   "'atm' names the atmosphere, not a region";
//   "region name 'Sp1' is given to another region; name both"
//                                  a default name taken by a given label.
std::vector<std::string> region_names(const std::vector<RegionLabel>& regions);

// The name among `names` that is `text` whatever its case; nullptr if none.
const std::string* find_region_name(const std::vector<std::string>& names, const std::string& text);

}  // namespace tessivar_host
