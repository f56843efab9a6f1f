// Batches: several inputs (files, folders, glob patterns) rendered into one
// output folder, each output named by a pattern (tessivar_host/batch_plan.h),
// with N worker threads (one engine each). Every output name of the batch,
// numbered names of sequences included, is planned and checked before the
// first file is rendered. A file that fails is reported and the others go on; the run
// then ends with exit status 1 and a summary.
#pragma once

#include <string>
#include <vector>

#include "options.h"

namespace tool {

// True when the render options ask for a batch: several inputs, a folder
// or pattern as input, or an output folder.
bool is_batch(const RenderOptions& opt);

// The files the inputs name, in order: folders give their thermal files
// (by extension, sorted, hidden files skipped), patterns with * ? [ the
// files they match (sorted). Inputs that name nothing are kept as they are,
// so that they fail with the reader's message.
std::vector<std::string> expand_inputs(const std::vector<std::string>& inputs);

void run_batch(const RenderOptions& opt);

}  // namespace tool
