// The report as a PDF drawn with cairo: A4 pages, the picture with its
// legend and the photo, then the tables; a table that does not fit goes on
// the next page. A batch gives each image its own page (or pages).
#include "report.h"

#ifdef TESSIVAR_CAIRO

#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "tessivar_host/output.h"

namespace tool {

namespace {

constexpr double kPageW = 595.28, kPageH = 841.89, kMargin = 40;  // A4 in points

// A read position over PNG bytes it does not own. The position never passes the end of the string.
struct PngReader {
    const std::string* bytes;
    size_t at = 0;
};

// Delivers exactly the length cairo asks for, or reports an error and copies nothing. Because the
// position stays within the size, the subtraction cannot wrap: with 10 bytes, at = 8 and length =
// 4, only 2 are left, which is an error.
cairo_status_t read_png(void* closure, unsigned char* data, unsigned int length) {
    PngReader* r = static_cast<PngReader*>(closure);
    if (r->bytes->size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->bytes->data() + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// Cairo reads the stream during the create call, so the reader can be a local. A PNG that does not
// decode still gives a non-null surface, in an error state, which is why callers check its status
// before drawing.
Surface png_surface(const std::string& png) {
    PngReader r{&png};
    return Surface(cairo_image_surface_create_from_png_stream(read_png, &r), cairo_surface_destroy);
}

// Appends each piece cairo emits to the string behind closure, which must live until the PDF
// surface is finished.
cairo_status_t write_bytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// A cursor and text helpers over a cairo context that it borrows. y is the top of the free space,
// in points down from the page's top edge; drawing code adds its own baseline offset and moves y
// on afterwards. The font is state of the context, so width() and text() use whatever font() set
// last.
class Pages {
public:
    explicit Pages(cairo_t* cr) : cr_(cr) {}
    double y = kMargin;
    void font(double size, bool bold = false) {
        cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                               bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr_, size);
    }
    double width(const std::string& text) {
        cairo_text_extents_t e;
        cairo_text_extents(cr_, text.c_str(), &e);
        return e.x_advance;
    }
    // Text with its baseline at (x, y); cut to max_width with an ellipsis.
    void text(double x, double base, const std::string& raw, double max_width = 0) {
        std::string t = display_text(raw);
        // Shortens from the end until the text and its ellipsis fit together; a max_width of 0
        // means no limit.
        if (max_width > 0 && width(t) > max_width) {
            while (!t.empty() && width(t + "\u2026") > max_width) {
                // The text is UTF-8, so dropping a single byte could leave half a character. For a
                // final é (C3 A9) this removes A9, and the lead byte test below then removes C3.
                t.pop_back();
                while (!t.empty() && (static_cast<unsigned char>(t.back()) & 0xC0) == 0x80) t.pop_back();
                if (!t.empty() && static_cast<unsigned char>(t.back()) >= 0xC0) t.pop_back();
            }
            t += "\u2026";
        }
        cairo_set_source_rgb(cr_, 0.1, 0.1, 0.1);
        cairo_move_to(cr_, x, base);
        cairo_show_text(cr_, t.c_str());
    }
    // A new page when less than `need` points are left.
    void room(double need) {
        // The usable page ends at 841.89 - 40 = 801.89, so a need of 40 stays on this page up to y
        // = 761.89.
        if (y + need <= kPageH - kMargin) return;
        next_page();
    }
    void next_page() {
        // Emits the finished page. The font and colour set on the context carry over to the next
        // one.
        cairo_show_page(cr_);
        y = kMargin;
    }
    cairo_t* cr() { return cr_; }

private:
    cairo_t* cr_;
};

void picture(cairo_t* cr, cairo_surface_t* s, double x, double y, double w, double h, bool nearest) {
    const int pw = cairo_image_surface_get_width(s), ph = cairo_image_surface_get_height(s);
    if (pw <= 0 || ph <= 0) return;
    // Clip, offset and scale last until the restore, so later drawing is again in page points.
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    cairo_translate(cr, x, y);
    // Comes after the translate so that x and y stay in points. A picture 320 pixels wide drawn
    // 160 points wide is scaled by 0.5.
    cairo_scale(cr, w / pw, h / ph);
    cairo_set_source_surface(cr, s, 0, 0);
    // The filter belongs to the pattern the line above has just installed, so it cannot be set
    // earlier.
    cairo_pattern_set_filter(cairo_get_source(cr), nearest ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
}

// Column widths come from the widest text in each column, so the whole table is measured before
// anything is drawn, and each page it runs over uses the same widths.
void table(Pages& p, const ReportTable& t) {
    const double size = 8, row_h = 12, pad = 4, avail = kPageW - 2 * kMargin;
    // width() measures in the current font, so the headers are measured in bold and the cells in
    // regular, just as they are drawn later.
    p.font(size, true);
    std::vector<double> w(t.columns.size(), 0);
    for (size_t c = 0; c < t.columns.size(); ++c) w[c] = p.width(t.columns[c]) + 2 * pad;
    p.font(size);
    for (const auto& row : t.rows)
        for (size_t c = 0; c < row.size() && c < w.size(); ++c) w[c] = std::max(w[c], p.width(display_text(row[c])) + 2 * pad);
    double total = 0;
    for (double v : w) total += v;
    // 515.28 points are available. A total of 1030.56 halves each column, so one of 200 becomes
    // 100 and leaves 92 for text between its pads.
    if (total > avail)
        for (double& v : w) v *= avail / total;  // cells then cut their text
    auto rule = [&](double y) {
        cairo_set_source_rgb(p.cr(), 0.7, 0.7, 0.7);
        cairo_set_line_width(p.cr(), 0.5);
        cairo_move_to(p.cr(), kMargin, y);
        cairo_line_to(p.cr(), kMargin + std::min(total, avail), y);
        cairo_stroke(p.cr());
    };
    // Leaves the regular font set, which the rows rely on, both at the start and after a page
    // break.
    auto header = [&] {
        p.font(size, true);
        double x = kMargin;
        for (size_t c = 0; c < t.columns.size(); ++c) {
            p.text(x + pad, p.y + row_h - 3, t.columns[c], w[c] - 2 * pad);
            x += w[c];
        }
        p.y += row_h;
        rule(p.y);
        p.font(size);
    };
    // Title, header and one row need 16 + 24 = 40 points together, so a title is not left alone at
    // the foot of a page.
    p.room(16 + 2 * row_h);
    p.font(10, true);
    p.text(kMargin, p.y + 11, t.title);
    p.y += 16;
    header();
    for (const auto& row : t.rows) {
        // Checked row by row; a continued table repeats its header but not its title.
        if (p.y + row_h > kPageH - kMargin) {
            p.next_page();
            header();
        }
        double x = kMargin;
        // Cells beyond the last column are ignored, and a short row leaves its remaining columns
        // blank.
        for (size_t c = 0; c < row.size() && c < w.size(); ++c) {
            p.text(x + pad, p.y + row_h - 3, row[c], w[c] - 2 * pad);
            x += w[c];
        }
        p.y += row_h;
    }
    rule(p.y);
    p.y += 8;
}

// Draws one image from p.y downwards: a heading, then either the error or the pictures, and in
// both cases the tables. The caller starts the page; only the tables break to further ones.
void image_pages(Pages& p, const ReportImage& im, size_t index, bool batch) {
    cairo_t* cr = p.cr();
    p.font(13, true);
    p.text(kMargin, p.y + 13, (batch ? std::to_string(index + 1) + ". " : std::string()) + im.input,
           kPageW - 2 * kMargin);
    p.y += 24;
    if (!im.ok) {
        p.font(10);
        p.text(kMargin, p.y + 10, "Not rendered: " + im.error, kPageW - 2 * kMargin);
        p.y += 20;
    } else {
        // The picture as large as the page allows beside its legend (a
        // batch: thumbnail size), the photo beside it where there is one.
        Surface pic = png_surface(im.picture_png);
        // Of these 70 points, 8 are the gap, 12 the bar and 6 the step to the labels, which leaves
        // 44 for their text.
        const double legend_w = im.legend_png.empty() ? 0 : 70;
        // Alone with a legend the picture may be 515.28 - 70 = 445.28 wide, or 267.17 with a photo
        // beside it; in a batch these are 260 and 156.
        const double max_w = (batch ? 260 : kPageW - 2 * kMargin - legend_w) * (im.photo.empty() ? 1.0 : 0.6);
        const double aspect = double(im.picture_height) / std::max<uint32_t>(1, im.picture_width);
        double w = max_w, h = w * aspect;
        // A tall picture is limited by its height instead: at aspect 1.5 a width of 445.28 would
        // need 667.92, so h becomes 360 and w 240.
        if (h > 360) h = 360, w = h / aspect;
        if (cairo_surface_status(pic.get()) == CAIRO_STATUS_SUCCESS) picture(cr, pic.get(), kMargin, p.y, w, h, false);
        if (!im.legend_png.empty()) {
            Surface bar = png_surface(im.legend_png);
            const double bx = kMargin + w + 8;
            if (cairo_surface_status(bar.get()) == CAIRO_STATUS_SUCCESS) picture(cr, bar.get(), bx, p.y, 12, h, true);
            p.font(8);
            for (const auto& tick : im.ticks) {
                // Gray 255 lies at the top of the bar and gray 0 at its bottom, since y grows
                // downwards.
                const double ty = p.y + (255.0 - tick.gray) / 255.0 * h;
                cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
                cairo_set_line_width(cr, 0.6);
                cairo_move_to(cr, bx + 12, ty);
                cairo_line_to(cr, bx + 16, ty);
                cairo_stroke(cr);
                // The baseline sits 3 points below the tick to centre the text on it. The clamp
                // keeps the end labels level with the bar: gray 0 gives p.y + h rather than p.y +
                // h + 3.
                p.text(bx + 18, std::clamp(ty + 3, p.y + 7, p.y + h), tick.text);
            }
        }
        // Both sizes are divisors below, so a photo with a zero size is left out.
        if (!im.photo.empty() && im.photo_width && im.photo_height) {
            Surface ph(nullptr, cairo_surface_destroy);
            if (im.photo_png) {
                ph = png_surface(im.photo);
            } else {
                // The JPEG goes into the PDF as it is; cairo places it through
                // a surface of its size.
                ph = Surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(im.photo_width), int(im.photo_height)),
                             cairo_surface_destroy);
                // Cairo keeps the pointer, and the PDF may still need the data after ph is gone,
                // so the bytes get their own heap copy, which the lambda frees when cairo releases
                // it.
                std::string* bytes = new std::string(im.photo);
                cairo_surface_set_mime_data(ph.get(), CAIRO_MIME_TYPE_JPEG,
                                            reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size(),
                                            [](void* b) { delete static_cast<std::string*>(b); }, bytes);
            }
            const double px = kMargin + w + legend_w + 10, pw = kPageW - kMargin - px;
            // Fits the photo within both the picture's height and the width left. In a batch with
            // a legend and a 4:3 picture, w = 156, h = 117 and pw = 279.28; a 640x480 photo could
            // be 209.46 high, so it takes 117 and is 156 wide.
            const double phh = std::min(h, pw * im.photo_height / im.photo_width);
            if (cairo_surface_status(ph.get()) == CAIRO_STATUS_SUCCESS)
                picture(cr, ph.get(), px, p.y, phh * im.photo_width / im.photo_height, phh, false);
        }
        p.y += h + 6;
        p.font(8);
        if (im.photo.empty()) {
            p.text(kMargin, p.y + 8, im.photo_note.empty() ? "No visible photo in this file." : im.photo_note,
                   kPageW - 2 * kMargin);
            p.y += 14;
        }
        p.y += 4;
    }
    for (const ReportTable& t : report_tables(im)) table(p, t);
}

}  // namespace

void write_pdf_report(const std::string& path, const std::vector<ReportImage>& images, bool batch) {
    // Declared outside the block because the surface appends to it until it is finished.
    std::string bytes;
    {
        Surface pdf(cairo_pdf_surface_create_for_stream(write_bytes, &bytes, kPageW, kPageH), cairo_surface_destroy);
        cairo_pdf_surface_set_metadata(pdf.get(), CAIRO_PDF_METADATA_TITLE, "Inspection report");
        cairo_pdf_surface_set_metadata(pdf.get(), CAIRO_PDF_METADATA_CREATOR, "tessivar");
        cairo_t* cr = cairo_create(pdf.get());
        Pages p(cr);
        if (batch) {
            size_t failed = 0;
            for (const ReportImage& im : images) failed += !im.ok;
            p.font(16, true);
            p.text(kMargin, p.y + 16, "Inspection report, " + std::to_string(images.size()) + " images");
            p.font(10);
            p.text(kMargin, p.y + 34, std::to_string(images.size() - failed) + " rendered" +
                                          (failed ? ", " + std::to_string(failed) + " failed" : std::string()));
            p.y += 48;
        }
        for (size_t i = 0; i < images.size(); ++i) {
            // The first image shares its page with the batch summary. Each later one first emits
            // the page before it, so the last page is emitted after the loop.
            if (i > 0) p.next_page();
            image_pages(p, images[i], i, batch);
        }
        cairo_show_page(cr);
        // The context's status has to be read before it is destroyed. Finishing the surface then
        // writes the rest of the PDF into bytes and can fail too, so both are checked, before the
        // output file is opened.
        const cairo_status_t st = cairo_status(cr);
        cairo_destroy(cr);
        cairo_surface_finish(pdf.get());
        if (st != CAIRO_STATUS_SUCCESS || cairo_surface_status(pdf.get()) != CAIRO_STATUS_SUCCESS)
            throw tessivar_host::Error(path + ": the PDF could not be drawn: " +
                                       cairo_status_to_string(st != CAIRO_STATUS_SUCCESS ? st : cairo_surface_status(pdf.get())));
    }
    // The report is the process's only cairo and fontconfig user, drawn
    // once: their caches go back now rather than being left at exit.
    cairo_debug_reset_static_data();
    // Comes after cairo's reset, as cairo's font caches refer to fontconfig data, and both come
    // after the block has destroyed the surface and the context.
    FcFini();
    tessivar_host::AtomicFile out(path);
    out.write(bytes.data(), bytes.size());
    out.commit();
}

}  // namespace tool

#else

namespace tool {

// Has the same signature as the cairo version, so callers need no condition on the build.
void write_pdf_report(const std::string&, const std::vector<ReportImage>&, bool) {
    report_format(".pdf");  // says that this build has no cairo
}

}  // namespace tool

#endif
