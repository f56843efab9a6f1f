// The outputs of a batch as a whole, planned before any file is rendered:
// every name each input will write, including the numbered names a
// sequence expands to (NAME-0000.png, NAME-0001.png, ...), checked against
// every other input's outputs and against every input of the batch (the
// same file after links, or a numbered name that is an input). A batch that
// would overwrite one of its inputs, or write one name twice, is refused
// before anything is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tessivar_host/input.h"
#include "tessivar_host/output.h"

namespace tessivar_host {

// An output name for input `path` (number `index` in the batch) from a
// pattern with {stem} (file name without its extension), {name} (file name)
// and {index} (four digits). The pattern names a file inside the output
// folder: it may not hold a '/', and nothing read from the input's contents
// enters it. Throws OutputConflict for a bad pattern.
std::string batch_output_name(const std::string& pattern, const std::string& path, size_t index);

// How many frames the outputs of `path` are planned for: what
// output_frames() gives for the file, found from its first bytes and, for
// sequences and raw files, its index (pictures are never decoded here).
// Throws Error when the file cannot be read or is refused by the options
// (a frame below their minimum is refused at the first record).
size_t planned_frames(const std::string& path, const OpenOptions& options = {});

// The batch's one span (span policy survey): the raw range of every frame
// of every file, each frame read once, before any file is rendered. A file
// that cannot be read is left out (it fails in its own job). `stop` is
// asked before each frame (an interruption): true ends the reading early,
// with what was read so far and stopped set.
struct SurveyRange {
    uint16_t low = 65535, high = 0;  // low > high: no frame was read
    size_t files = 0, frames = 0;    // read
    bool stopped = false;
    bool empty() const { return low > high; }
};
SurveyRange survey_range(const std::vector<std::string>& paths, const OpenOptions& options = {},
                         const std::function<bool()>& stop = {});

struct BatchJob {
    std::string input;
    size_t frames = 1;                   // planned_frames() of the input
    std::vector<OutputRequest> outputs;  // final names (per_frame ones are numbered when frames > 1)
};

// Throws OutputConflict naming the collisions (the first few and how many)
// when two outputs of the batch share a name or an output is one of the
// inputs. Outputs that are the null device may repeat.
void check_batch(const std::vector<BatchJob>& jobs);

}  // namespace tessivar_host
