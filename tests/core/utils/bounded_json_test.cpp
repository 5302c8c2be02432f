/*
 * Texts are checked for bracket depth by BoundedJson::nestsWithin and then parsed by
 * BoundedJson::parse, which has to refuse whatever the depth check refuses. Refusal shows as a
 * discarded value, not as an exception.
 */
#include "core/utils/bounded_json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct DepthCase {
    const char* name;
    std::string text;
    bool within;
};

// The limit is 64 open brackets at once: 64 pass and 65 fail, whether square or curly. Brackets
// inside a string are not counted, and an escaped quote does not end the string.
const DepthCase kDepthCases[] = {
    {"FlatObject", R"({"a": [1, 2, {"b": null}]})", true},
    {"AtTheLimit", std::string(64, '[') + std::string(64, ']'), true},
    {"PastTheLimit", std::string(65, '[') + std::string(65, ']'), false},
    {"UnclosedFlood", std::string(8 * 1024 * 1024, '['), false},
    {"BracketsInTextsDoNotCount", "[\"" + std::string(100, '[') + "\"]", true},
    {"EscapedQuoteKeepsTheTextOpen", "[\"\\\"" + std::string(100, '{') + "\"]", true},
    {"ObjectsCountLikeArrays", std::string(65, '{'), false},
};

class BoundedJsonDepthTest : public ::testing::TestWithParam<DepthCase> {};

TEST_P(BoundedJsonDepthTest, RefusesDeepNestingBeforeParsing)
{
    const DepthCase& c = GetParam();
    EXPECT_EQ(BoundedJson::nestsWithin(c.text), c.within);
    if (!c.within) {
        EXPECT_TRUE(BoundedJson::parse(c.text).is_discarded());
    }
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Texts, BoundedJsonDepthTest, ::testing::ValuesIn(kDepthCases),
                         [](const ::testing::TestParamInfo<DepthCase>& info) { return std::string(info.param.name); });

TEST(BoundedJsonTest, ParsesWhatNestsWithinAsJson)
{
    // Key order is kept: "z" stays before "a", where a sorting JSON object would swap them.
    const nlohmann::ordered_json parsed = BoundedJson::parse(R"({"z": 1, "a": ["[", 2]})");
    ASSERT_FALSE(parsed.is_discarded());
    EXPECT_EQ(parsed.dump(), R"({"z":1,"a":["[",2]})");
    EXPECT_TRUE(BoundedJson::parse("{not json").is_discarded());
}

} // namespace
