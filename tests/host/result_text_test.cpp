/*
 * Checks that result_text gives each listed engine code a text of its own with the number in
 * parentheses, never the word "unknown", and that a code without a text, such as -7, gets the
 * fallback wording that still shows its number.
 */
#include "tessivar_host/result_text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tessivar.h"

namespace {

TEST(ResultText, EveryCodeHasItsOwnWordsAndNumber) {
    const int32_t codes[] = {CE_OK,          CE_ERR_ALLOC,    CE_ERR_IMAGE_SIZE, CE_ERR_PARAM,
                             CE_ERR_MEM_SIZE, CE_ERR_FRAME_SIZE, CE_ERR_CFG_TYPE, CE_ERR_CFG_SIZE,
                             CE_ERR_CFG_KEY, CE_ERR_MODE,     CE_ERR_CFG_COUNT,  CE_ERR_NULL,
                             CE_ERR_MEM_LIMIT, CE_ERR_COUNT};
    std::set<std::string> seen;
    for (int32_t rc : codes) {
        const std::string t = tessivar_host::result_text(rc);
        EXPECT_NE(t.find("(" + std::to_string(rc) + ")"), std::string::npos) << t;
        EXPECT_EQ(t.find("unknown"), std::string::npos) << t;
        EXPECT_TRUE(seen.insert(t).second) << "two codes share " << t;
    }
    EXPECT_EQ(tessivar_host::result_text(-7), "unknown engine result -7");
}

}  // namespace
