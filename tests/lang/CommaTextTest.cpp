#include <gtest/gtest.h>

#include "lang/CommaText.h"

namespace mivelo {
namespace {

using TItems = std::vector<std::string>;

TEST(CommaTextTest, Reading) {
    const struct {
        const char* Text;
        TItems Items;
    } cases[] = {
        {"\"a b\",,c", {"a b", "", "c"}},
        {",,x", {"", "", "x"}},
        {"a b", {"a", "b"}}, // an unquoted item ends at a blank
        {"a,", {"a", ""}},   // a comma at the very end adds an empty item
        {"a, ", {"a"}},
        {"", {}},
        {"   ", {}},
        {"\"\"", {""}},
        {",", {"", ""}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {" \t a , \r\n b ", {"a", "b"}},
        {"\"a\"b,c", {"a", "b", "c"}},
        {"\"a,b\",\"c d\"", {"a,b", "c d"}},
        {"中文,文字", {"中文", "文字"}},
        {"\"open, never closed", {"open, never closed"}}, // runs to the end
        {"\"a\"\"", {"a\""}},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadCommaText(c.Text), c.Items) << c.Text;
    // A text ends at its first NUL, as it always has.
    EXPECT_EQ(ReadCommaText(std::string_view("a,b\0,c", 6)), (TItems{"a", "b"}));
}

TEST(CommaTextTest, Writing) {
    const struct {
        TItems Items;
        const char* Text;
    } cases[] = {
        {{"a b", "", "c"}, "\"a b\",,c"},
        {{""}, "\"\""},
        {{}, ""},
        {{"", ""}, ","},
        {{"a\"b"}, "\"a\"\"b\""},
        {{"a,b"}, "\"a,b\""},
        {{"tab\there"}, "\"tab\there\""},
        {{"中文", "x"}, "中文,x"},
        {{"trailing "}, "\"trailing \""},
    };
    for (const auto& c : cases) EXPECT_EQ(WriteCommaText(c.Items), c.Text) << c.Text;
    EXPECT_EQ(QuotedCommaText({"a b", "c d"}), "\"\"a b\",\"c d\"\"");
}

TEST(CommaTextTest, WritingThenReadingGivesTheListBack) {
    const TItems lists[] = {
        {},
        {""},
        {"", ""},
        {"", "a"},
        {"a", ""},
        {"  lead", "trail  ", "\"", "\"\"", ",", "a,\"b\",c"},
        {"请坚持使用音量控制。", "", "更多信息可以在 Mivelo 的问题解答页面中找到。"},
        {"\t", "\x01", "x\x7Fy"},
    };
    for (const auto& items : lists) {
        EXPECT_EQ(ReadCommaText(WriteCommaText(items)), items) << WriteCommaText(items);
        // What the INI reading does to the quoted form: drop one pair.
        const std::string quoted = QuotedCommaText(items);
        EXPECT_EQ(ReadCommaText(quoted.substr(1, quoted.size() - 2)), items) << quoted;
    }
}

} // namespace
} // namespace mivelo
