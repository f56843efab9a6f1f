// The readers part stands on its own: this executable links the readers'
// objects and nothing else of the host (no render part, no engine), so a
// call from the readers into another part fails to link here. Through it,
// the numbers a parameter file, a material file and a region's options
// hold are read as they always were.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tessivar_host/number_text.h"
#include "tessivar_host/parameters.h"

using namespace tessivar_host;

TEST(ReadersAlone, NumbersAreReadAsWritten) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    for (const Case& c : {Case{"18000", true, 18000}, Case{"-4.5", true, -4.5}, Case{"1e3", true, 1000},
                          Case{" 0.9", true, 0.9}, Case{"", false, 0}, Case{"0.9x", false, 0}, Case{"0.9 ", false, 0},
                          Case{"nan", false, 0}, Case{"inf", false, 0}, Case{"1e999", false, 0}}) {
        double v = -1;
        EXPECT_EQ(parse_number(c.text, &v), c.ok) << "'" << c.text << "'";
        if (c.ok) EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        else EXPECT_EQ(v, -1) << "left alone on failure: '" << c.text << "'";
    }
    // The same numbers through the readers' own parsers.
    EXPECT_DOUBLE_EQ(*parse_region_parameters("emissivity=0.75:reflected=-4.5", MaterialTable::builtin()).reflected_temp, -4.5);
    EXPECT_THROW(parse_region_parameters("emissivity=0.75x", MaterialTable::builtin()), Error);
    EXPECT_EQ(parse_temperature("77F").value_or(0), 25);
    EXPECT_FALSE(parse_temperature("nanC"));
    const std::string path = ::testing::TempDir() + "readers_alone.csv";
    std::ofstream(path) << "file,emissivity,distance\n*.jpg,0.95,12.5\nb.jpg,,3\n";
    const ParameterFile f = ParameterFile::load(path, MaterialTable::builtin());
    EXPECT_DOUBLE_EQ(*f.for_image("a.jpg").emissivity, 0.95);
    EXPECT_DOUBLE_EQ(*f.for_image("b.jpg").object_distance, 3);
    std::ofstream(path) << "file,emissivity\n*.jpg,0.95e\n";
    EXPECT_THROW(ParameterFile::load(path, MaterialTable::builtin()), Error);
    std::remove(path.c_str());
}
