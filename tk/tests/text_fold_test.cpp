#include "tk/text_fold.hpp"

#include <gtest/gtest.h>

namespace {

TEST(FoldHardBreaks, Table)
{
    const std::pair<std::string, std::string> cases[] = {
        {"a\r\nb", "a  b"},
        {"x\xE2\x80", "x\xE2\x80"},                 // cut-short sequence copied as it is
        {"a\xE2\x80\xA9" "b", "a b"},               // U+2029
        {"a\xE2\x80\xA8" "b", "a b"},               // U+2028
        {"a\xE2\x80\xA7" "b", "a\xE2\x80\xA7" "b"}, // a neighbour that is not a break
        {"a\xC2\x85" "b", "a b"},                   // U+0085
        {"a\xC2", "a\xC2"},
        {"\x0b\x0c", "  "},
        {"tab\tstays", "tab\tstays"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(tk::fold_hard_breaks_utf8(in), out);
}

} // namespace
