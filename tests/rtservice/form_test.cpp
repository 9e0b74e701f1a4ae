/*
 * Checks how a form body becomes an ordered list of name and value pairs and how a value is then
 * found by name. gf_parseForm builds the list and gf_formValue searches it, so order, duplicates
 * and odd pieces are compared on the list itself.
 */
#include <gtest/gtest.h>

#include "rtservice/form.h"

namespace qdx::rtservice {
namespace {

TEST(Form, FieldsInTheOrderSentWithValuesDecoded) {
    // The split at & and = comes before the decoding, so %26 and %3D end up inside the value of
    // GUID.
    const auto f = gf_parseForm("GUID=a%26b%3Dc&top=52.94&querytype=locationtraffic&key=x+y%2Bz");
    const std::vector<FormField> expected{
        {"GUID", "a&b=c"}, {"top", "52.94"}, {"querytype", "locationtraffic"}, {"key", "x y+z"}};
    EXPECT_EQ(f, expected);
    EXPECT_EQ(gf_formValue(f, "querytype"), "locationtraffic");
    EXPECT_EQ(gf_formValue(f, "missing"), std::nullopt);
}

TEST(Form, RawSeparatorsInAValueSplitItAsOnAnyServer) {
    // A licence key sent without encoding turns into extra fields.
    const auto f = gf_parseForm("license=ab&GUID=x&software=VLMR_P3D_11.7.0");
    ASSERT_EQ(f.size(), 3U);
    EXPECT_EQ(gf_formValue(f, "license"), "ab");
    EXPECT_EQ(gf_formValue(f, "GUID"), "x");
}

TEST(Form, OddPieces) {
    struct Case {
        const char* body;
        std::vector<FormField> fields;
    };
    // Empty pieces vanish, the first = of a piece divides it, and an escape without two hex digits
    // stays as sent.
    const Case cases[] = {
        {"", {}},
        {"&&", {}},
        {"a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
        {"flag&a=", {{"flag", ""}, {"a", ""}}},
        {"a=b=c", {{"a", "b=c"}}},
        {"a=1&a=2", {{"a", "1"}, {"a", "2"}}},
        {"a=%zz%4", {{"a", "%zz%4"}}},
        {"a=100%", {{"a", "100%"}}},
        {"a=%41%62", {{"a", "Ab"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gf_parseForm(c.body), c.fields) << c.body;
    }
    // Of two fields with the same name, the first one is found.
    EXPECT_EQ(gf_formValue(gf_parseForm("a=1&a=2"), "a"), "1");
}

}  // namespace
}  // namespace qdx::rtservice
