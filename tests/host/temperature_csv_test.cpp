// The temperature CSV writer: its text handed out in pieces of whole lines,
// the same text in memory and in the file, and its layout on frames wider
// than a few hundred pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tessivar_host/export.h"

using namespace tessivar_host;

namespace {

// Values climb from -40 to 84.5 in steps of 0.125 and start over after 997 cells. The step is
// exact in binary and has three decimals, so printing with three decimals loses nothing.
std::vector<float> ramp(uint32_t w, uint32_t h) {
    std::vector<float> v(size_t(w) * h);
    for (size_t i = 0; i < v.size(); ++i) v[i] = float(i % 997) * 0.125f - 40.0f;
    return v;
}

}  // namespace

TEST(TemperatureCsv, LayoutOfAWideFrame) {
    // A header line longer than 64 bytes (a fixed buffer once cut it).
    const uint32_t w = 10000, h = 100;
    std::vector<float> v = ramp(w, h);
    // Not a number and infinity sit in neighbouring cells of the first row, and both must be
    // written as "nan".
    v[1] = NAN;
    v[2] = INFINITY;
    const std::string s = temperature_csv(v, w, h, TemperatureUnit::fahrenheit, {{"source", "a.jpg"}});
    std::istringstream in(s);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "# temperatures, 10000 columns x 100 rows, one line per pixel row");
    std::getline(in, line);
    EXPECT_EQ(line, "# unit: F");
    std::getline(in, line);
    EXPECT_EQ(line, "# source: a.jpg");
    for (uint32_t y = 0; y < h; ++y) {
        ASSERT_TRUE(std::getline(in, line));
        std::vector<std::string> cells;
        std::stringstream row(line);
        for (std::string c; std::getline(row, c, ',');) cells.push_back(c);
        ASSERT_EQ(cells.size(), size_t(w)) << y;
        char want[32];
        // Compared with the input value as it is, which shows that the unit only labels the
        // numbers and does not convert them. Row 0 has -39.375 here. The -40 in cell 0 could not
        // show this, being the same in Celsius and Fahrenheit.
        std::snprintf(want, sizeof want, "%.3f", double(v[size_t(y) * w + 5]));
        EXPECT_EQ(cells[5], want);
        if (y == 0) EXPECT_EQ(cells[0], "-40.000");
        if (y == 0) EXPECT_EQ(cells[1], "nan");
        if (y == 0) EXPECT_EQ(cells[2], "nan");
    }
    // No line may follow the last pixel row, not even a blank one, though that row must itself end
    // in a newline.
    EXPECT_FALSE(std::getline(in, line));
    EXPECT_EQ(s.back(), '\n');
}

TEST(TemperatureCsv, PiecesAreWholeLinesAndTheFileHoldsTheSameText) {
    const uint32_t w = 4000, h = 40;  // about 1.2 MB: several pieces
    const std::vector<float> v = ramp(w, h);
    const Metadata meta{{"source", "seq.seq"}, {"frame", "3"}};
    const std::string whole = temperature_csv(v, w, h, TemperatureUnit::celsius, meta);
    std::string joined;
    size_t pieces = 0;
    // The receiver returns true to ask for more, and the writer returns true once all the text has
    // been handed over.
    EXPECT_TRUE(temperature_csv(v, w, h, TemperatureUnit::celsius, meta, [&](const char* d, size_t n) {
        EXPECT_GT(n, 0u);
        EXPECT_EQ(d[n - 1], '\n');
        // For 4000 columns this comes to 65536 + 256000 = 321536 bytes, far below the whole text,
        // so the writer cannot pass by handing out everything at once.
        EXPECT_LE(n, size_t(64 << 10) + 64 * size_t(w));  // at most a piece and a row
        joined.append(d, n);
        ++pieces;
        return true;
    }));
    EXPECT_EQ(joined, whole);
    EXPECT_GT(pieces, 10u);
    const std::string path = ::testing::TempDir() + "/tessivar-temperature-csv-test.csv";
    write_temperature_csv(path, v, w, h, TemperatureUnit::celsius, meta);
    // Binary mode keeps the line ends as they are on disk, so the comparison is byte for byte.
    std::ifstream f(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    EXPECT_EQ(file, whole);
}

TEST(TemperatureCsv, AReceiverThatStopsEndsTheWritingAndABadSizeIsRefused) {
    const std::vector<float> v = ramp(4000, 40);
    size_t calls = 0;
    // Refusing the first piece must make the writer return false without calling again, although
    // several pieces of text remain.
    EXPECT_FALSE(temperature_csv(v, 4000, 40, TemperatureUnit::kelvin, {}, [&](const char*, size_t) {
        ++calls;
        return false;
    }));
    EXPECT_EQ(calls, 1u);
    // 4000 x 41 needs 164000 values and the vector holds 160000.
    EXPECT_THROW(temperature_csv(v, 4000, 41, TemperatureUnit::kelvin, {}), Error);
    // An empty vector does match 0 x 0, so a check of the count alone would let this through: a
    // frame without pixels is refused in its own right.
    EXPECT_THROW(temperature_csv({}, 0, 0, TemperatureUnit::kelvin, {}), Error);
}
