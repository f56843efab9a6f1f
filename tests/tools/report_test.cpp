// The inspection report (render --report): what is refused, the visible
// photo embedded as stored, file names escaped and made valid UTF-8, and a
// batch's report of every file (the tables against the JSON and the PDF's
// pages are checked in report_check.py).
#include <nlohmann/json.hpp>

#include "tessivar_testing/photo_files.h"
#include "tool_fixture.h"

namespace {

std::string base64(const fixtures::Bytes& in) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        uint32_t v = uint32_t(in[i]) << 16;
        if (i + 1 < in.size()) v |= uint32_t(in[i + 1]) << 8;
        if (i + 2 < in.size()) v |= in[i + 2];
        for (size_t k = 0; k < 4; ++k) out += i + k <= in.size() ? abc[(v >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

class Report : public Tool {
protected:
    void SetUp() override {
        Tool::SetUp();
        jpg_ = file("site.jpg", fixtures::make_jpeg(fixtures::make_fff(fixtures::default_spec())));
    }
    std::string jpg_;
};

}  // namespace

TEST_F(Report, BadReportNamesAreRefusedBeforeAnyWork) {
    const std::string html_input = file("in.html", read_file(jpg_));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"'" + jpg_ + "' --report '" + dir_ + "/r.txt'", "name a .html, .htm or .pdf file"},
        {"'" + jpg_ + "' --report '" + dir_ + "/r'", "name a .html, .htm or .pdf file"},
        {"'" + html_input + "' --report '" + html_input + "'", "input"},
        {"'" + jpg_ + "' '" + html_input + "' --out-dir '" + dir_ + "/o' --report '" + html_input + "'",
         "is one of the inputs"},
        {"'" + jpg_ + "' -o '" + dir_ + "/same.html' --report '" + dir_ + "/same.html'", "same"},
    };
    for (const auto& [args, message] : cases) {
        const Outcome o = run("render " + args);
        EXPECT_EQ(o.code, 2) << args << "\n" << o.err;
        EXPECT_NE(o.err.find(message), std::string::npos) << args << ": " << o.err;
    }
    EXPECT_EQ(listing(), std::vector<std::string>({"in.html", "site.jpg"})) << "nothing written";
}

TEST_F(Report, TheVisiblePhotoIsEmbeddedAsStored) {
    tessivar_testing::PhotoEntry jpeg, png;
    jpeg.image = tessivar_testing::small_photo_jpeg();
    jpeg.width = 24, jpeg.height = 16;
    png.image = tessivar_testing::small_photo_png();
    png.width = 20, png.height = 12;
    const auto with = [&](const char* name, const tessivar_testing::PhotoEntry& e) {
        return file(name, fixtures::make_jpeg(tessivar_testing::add_photo_entry(fixtures::make_fff(fixtures::default_spec()), e)));
    };
    for (const auto& [name, entry, type] : {std::tuple{"j.jpg", jpeg, "jpeg"}, std::tuple{"p.jpg", png, "png"}}) {
        const std::string in = with(name, entry);
        const Outcome o = run("render '" + in + "' --report '" + dir_ + "/r.html' --spot 3,3");
        ASSERT_EQ(o.code, 0) << o.err;
        EXPECT_NE(o.out.find("wrote " + dir_ + "/r.html (report)"), std::string::npos) << o.out;
        const std::string page = slurp(dir_ + "/r.html");
        EXPECT_NE(page.find("alt=\"visible photo\" src=\"data:image/" + std::string(type) + ";base64," + base64(entry.image) + "\""),
                  std::string::npos)
            << name;
        EXPECT_EQ(page.find("No visible photo"), std::string::npos) << name;
    }
    // Without a photo the page says so; in the PDF the JPEG goes in as it is.
    ASSERT_EQ(run("render '" + jpg_ + "' --report '" + dir_ + "/none.html'").code, 0);
    EXPECT_NE(slurp(dir_ + "/none.html").find("No visible photo in this file."), std::string::npos);
#ifdef TESSIVAR_HAVE_CAIRO
    ASSERT_EQ(run("render '" + with("k.jpg", jpeg) + "' --report '" + dir_ + "/r.pdf'").code, 0);
    const std::string pdf = slurp(dir_ + "/r.pdf");
    EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
    EXPECT_NE(pdf.find("/DCTDecode"), std::string::npos) << "the photo's JPEG embedded";
#endif
}

TEST_F(Report, FileNamesAreEscapedAndValidText) {
    // Markup and a byte that is no UTF-8 in the name of a file that fails too.
    const std::string odd = file("a\xff<i>&\"x.jpg", read_file(jpg_));
    const std::string broken = file("b<br>.jpg", fixtures::Bytes{0xFF, 0xD8, 'n', 'o'});
    const Outcome o = run("render '" + odd + "' '" + broken + "' --out-dir '" + dir_ + "/o' --report '" + dir_ +
                          "/b.html' --json --spot 1,1");
    EXPECT_EQ(o.code, 1) << o.err;  // the broken file fails; the report lists it
    const std::string page = slurp(dir_ + "/b.html");
    EXPECT_NE(page.find("a\xEF\xBF\xBD&lt;i&gt;&amp;&quot;x.jpg"), std::string::npos);
    EXPECT_NE(page.find("b&lt;br&gt;.jpg"), std::string::npos);
    EXPECT_EQ(page.find("<i>"), std::string::npos);
    EXPECT_EQ(page.find("<br>"), std::string::npos);
    EXPECT_EQ(page.find('\xff'), std::string::npos);
    EXPECT_NE(page.find("<p class=\"error\">Not rendered: "), std::string::npos);
    // (The document keeps the odd name's byte as \udcff, which this parser refuses.)
    EXPECT_NE(o.out.find("\"report\": \"" + dir_ + "/b.html\""), std::string::npos) << o.out;
}
