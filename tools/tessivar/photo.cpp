// tessivar photo: the visible camera's photo of a radiometric file, written
// as the camera stored it (JPEG, PNG or raw data).
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "tessivar_host/output.h"
#include "tessivar_host/photo.h"

namespace tool {

using namespace tessivar_host;

namespace {

// Anything that is neither JPEG nor PNG is written as raw.
OutputFormat output_format(PhotoFormat f) {
    return f == PhotoFormat::jpeg ? OutputFormat::jpeg : f == PhotoFormat::png ? OutputFormat::png : OutputFormat::raw;
}

// "ir_2412" of "some/dir/ir_2412.jpg".
std::string stem(const std::string& path) {
    // Only the last extension goes, so "a.tar.gz" gives "a.tar". A leading dot is kept, leaving
    // ".hidden" whole, and a path ending in a slash has no base name and gives "photo".
    const size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return base.empty() ? "photo" : base;
}

}  // namespace

// Opens the input, takes one frame's photo and plans the output before writing its bytes
// unchanged. Bad arguments raise UsageError, while a file without a photo raises NoPhoto.
void run_photo(const PhotoOptions& opt) {
    CommonOptions common;
    common.input = opt.input;
    common.max_pixels = kDefaultPixelBudget;
    std::shared_ptr<Input> in;
    const Source src = open_source(common, &in);
    // Frames count from 0: with 3 frames, 0 to 2 pass and 3 is refused.
    if (opt.frame >= src.count)
        throw UsageError("--frame " + std::to_string(opt.frame) + ": " + src.name + " has " + std::to_string(src.count) +
                         " frame(s)");
    const std::optional<Photo> photo = in->photo(opt.frame);
    if (!photo) {
        // The format's name only chooses the wording of the error.
        const bool records = in->format().find("JPEG") != std::string::npos || in->format().find("FFF") != std::string::npos;
        throw NoPhoto(src.name + ": no visible photo: " +
                      (records ? std::string("the camera record holds no embedded image")
                               : "a " + in->format() + " file carries none"));
    }
    // The default name for "some/dir/ir_2412.jpg" starts with "ir_2412-photo." and carries no
    // folder; its extension follows the photo's format, not the input's.
    const std::string out = opt.output.empty() ? stem(src.name) + "-photo." + photo_extension(photo->format) : opt.output;
    std::vector<OutputTarget> targets;
    try {
        targets = plan_outputs({{"-o", out, output_format(photo->format), false}}, src.name, 1);
    } catch (const OutputConflict& e) {
        throw UsageError(e.what());
    }
    AtomicFile f(targets[0].path);
    f.write(photo->bytes.data(), photo->bytes.size());
    f.commit();
    // When the photo itself goes to standard output, this line moves to standard error so that its
    // text does not mix with the image bytes.
    std::fprintf(targets[0].to_stdout ? stderr : stdout, "wrote %s (%s photo, %ux%u, %zu bytes%s)\n",
                 targets[0].to_stdout ? "standard output" : out.c_str(), photo_format_name(photo->format), photo->width,
                 photo->height, photo->bytes.size(),
                 photo->format != PhotoFormat::raw ? ""
                 : photo->little_endian            ? ", little-endian entry"
                                                   : ", big-endian entry");
}

}  // namespace tool
