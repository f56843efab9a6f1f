/*
 * Writes output files so that a failed run does not leave a half-written regular file under the
 * final name. AtomicFile collects the data in a temporary file beside the target, and commit()
 * renames it into place; destroying the object without a commit removes the temporary file.
 * Standard output, devices and pipes are written directly and have no such rollback. write_png_rgb
 * feeds libpng through the same object and commits only after the encoder has succeeded.
 */
#include "tessivar_host/output.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "tessivar_host/frame.h"

namespace tessivar_host {

// Takes over fd, closing it if no stream can be made; a negative fd means open path_ by name. With
// direct_ set, commit() skips the rename and the destructor removes nothing.
void AtomicFile::open_direct(int fd) {
    f_ = fd >= 0 ? fdopen(fd, "wb") : std::fopen(path_.c_str(), "wb");
    if (!f_) {
        if (fd >= 0) close(fd);
        fail(path_, std::string("cannot open output: ") + std::strerror(errno));
    }
    direct_ = true;
}

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
    if (path_ == "-") {  // standard output
        // Works on a duplicate, so the fclose in commit() leaves the process's own standard output
        // open.
        open_direct(dup(1));
        return;
    }
    // The data goes to the file the path names; a symbolic link is followed
    // so that the link itself stays. Devices, pipes and other non-regular
    // targets (e.g. /dev/stdout on a terminal or pipe) are written in place:
    // renaming over them would replace the device node or the link.
    std::string target = path_;
    struct stat st;
    if (lstat(path_.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            char* real = realpath(path_.c_str(), nullptr);
            if (!real) {  // dangling, or not a file-system path (a pipe)
                open_direct(-1);
                return;
            }
            target = real;
            std::free(real);
        }
        if (stat(target.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) fail(path_, "output path is a directory");
            if (!S_ISREG(st.st_mode)) {
                open_direct(-1);
                return;
            }
        }
    }
    target_ = target;
    size_t slash = target.rfind('/');
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty()) fail(path_, "output path names a directory");
    // The temporary file shares the target's folder because rename cannot cross file systems:
    // out/a.png is written as out/.a.png.tmp-XXXXXX.
    std::string templ = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + "." +
                        base + ".tmp-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    // mkstemp replaces the X's in place, so it needs a writable, zero-terminated buffer.
    buf.push_back(0);
    int fd = mkstemp(buf.data());
    if (fd < 0) fail(path_, std::string("cannot create output: ") + std::strerror(errno));
    tmp_ = buf.data();
    f_ = fdopen(fd, "wb");
    if (!f_) {
        // The destructor does not run when a constructor throws, so descriptor and file are
        // cleaned up by hand.
        close(fd);
        unlink(tmp_.c_str());
        fail(path_, "cannot open output stream");
    }
}

AtomicFile::~AtomicFile() {
    if (!done_) {
        if (f_) std::fclose(f_);
        if (!direct_) unlink(tmp_.c_str());
    }
}

void AtomicFile::write(const void* data, size_t size) {
    if (size && std::fwrite(data, 1, size, f_) != size) fail(path_, std::string("write failed: ") + std::strerror(errno));
}

void AtomicFile::commit() {
    bool ok = std::fflush(f_) == 0;
    // fclose stands left of && so that it runs even after a failed flush. Clearing f_ then keeps
    // the destructor from closing the stream twice.
    ok = (std::fclose(f_) == 0) && ok;
    f_ = nullptr;
    if (!ok) fail(path_, std::string("write failed: ") + std::strerror(errno));
    if (direct_) {
        done_ = true;
        return;
    }
    // mkstemp creates 0600; give the result the usual permissions.
    mode_t mask = umask(0);
    // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives 0666
    // & ~022 = 0644.
    umask(mask);
    chmod(tmp_.c_str(), 0666 & ~mask);
    if (std::rename(tmp_.c_str(), target_.c_str()) != 0) fail(path_, std::string("cannot move output into place: ") + std::strerror(errno));
    done_ = true;
}

namespace {

struct PngErr {
    char message[256];
};

// libpng does not allow an error handler to return, so this saves the text and jumps to the setjmp
// in png_encode.
void png_write_error(png_structp png, png_const_charp msg) {
    auto* e = static_cast<PngErr*>(png_get_error_ptr(png));
    std::snprintf(e->message, sizeof e->message, "%s", msg);
    png_longjmp(png, 1);
}
void png_write_warning(png_structp, png_const_charp) {}

// No C++ objects with destructors are created between setjmp and the
// libpng calls that may jump back.
bool png_encode(FILE* f, const uint8_t* rgb, uint32_t w, uint32_t h, PngErr* err) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, err, png_write_error, png_write_warning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // A jump from any libpng call below arrives here with a nonzero value, so creation failure and
    // write errors share one cleanup. info is tested first because it may be null.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are packed with three bytes a pixel: at w = 100, row 2 starts at byte 600. The size_t
    // cast keeps the product from wrapping at 32 bits.
    for (uint32_t y = 0; y < h; ++y) png_write_row(png, const_cast<png_bytep>(rgb + size_t(y) * w * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

void write_png_rgb(const std::string& path, const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h) {
    // Checked before the output is opened, so a mismatch creates no file and png_encode cannot
    // read past the buffer.
    if (rgb.size() != size_t(w) * h * 3) fail(path, "internal error: picture size mismatch");
    AtomicFile out(path);
    PngErr err{{0}};
    if (!png_encode(out.stream(), rgb.data(), w, h, &err)) fail(path, std::string("PNG encoding failed: ") + err.message);
    out.commit();
}

}  // namespace tessivar_host
