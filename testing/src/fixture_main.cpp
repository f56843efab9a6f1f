// tessivar_fixture: writes the test files that the Python tests cannot
// build themselves, from the same builders the C++ tests use.
//   tessivar_fixture photo IN.jpg OUT.jpg [jpeg|png|raw|past_end|cut]
// copies a radiometric JPEG with a visible photo added to its camera record
// (a small JPEG by default);
//   tessivar_fixture gps IN.jpg OUT.jpg
// copies a JPEG with a drone camera's geotags added (add_geotags).
#include <cstdio>
#include <exception>
#include <string>

#include "tessivar_testing/photo_files.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: tessivar_fixture photo IN.jpg OUT.jpg [jpeg|png|raw|past_end|cut] | gps IN.jpg OUT.jpg\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tessivar_testing;
    if (argc < 4) return usage();
    const std::string command = argv[1], kind = argc > 4 ? argv[4] : "jpeg";
    try {
        if (command == "gps") {
            write_bytes(argv[3], read_bytes(argv[2]));
            add_geotags(argv[3]);
            return 0;
        }
        if (command != "photo") return usage();
        PhotoEntry e;
        if (kind == "png") {
            e.image = small_photo_png();
            e.width = 20, e.height = 12;
        } else if (kind == "raw") {
            e.image.assign(8 * 6 * 2, 0x80);
            e.width = 8, e.height = 6;
        } else {
            e.image = small_photo_jpeg();
            e.width = 24, e.height = 16;
            if (kind == "past_end") e.damage = PhotoDamage::past_end;
            else if (kind == "cut") e.damage = PhotoDamage::cut_image;
            else if (kind != "jpeg") return usage();
        }
        write_bytes(argv[3], jpeg_with_photo(read_bytes(argv[2]), e));
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "tessivar_fixture: %s\n", ex.what());
        return 1;
    }
    return 0;
}
