#include <gtest/gtest.h>

#include "text/CodePage.h"
#include "text/TextCodec.h"

namespace mivelo {
namespace {

using enum TCodePage;

struct TReading {
    const char* Bytes;
    TCodePage CodePage;
    const char* Text;
};

// The texts older taggers wrote, each in its users' code page.
const TReading NativeTexts[] = {
    {"\xCE\xD2\xB5\xC4", ChineseSimplified, "我的"},
    {"\xD6\xDC\xBD\xDC\xC2\xD7", ChineseSimplified, "周杰伦"},
    {"\x84\xA2\xB5\xC2\xC8\x41", ChineseSimplified, "劉德華"}, // outside GB2312
    {"\xF4\x94\xD1\xB8", ChineseSimplified, "魯迅"},
    {"\x81\x30\x81\x30", ChineseSimplified, "\xC2\x80"}, // a GB18030 four-byte form
    {"\xA4\xA4\xA4\xE5", ChineseTraditional, "中文"},
    {"\xA4\x48", ChineseTraditional, "人"},
    {"\x93\xFA\x96\x7B\x8C\xEA", Japanese, "日本語"},
    {"\x83\x4A\x83\x5E\x83\x4A\x83\x69", Japanese, "カタカナ"},
    {"\x8B\x65\x8E\x9F\x98\x59\x82\xCC\x89\xC4", Japanese, "菊次郎の夏"},
    {"\xC7\xD1\xB1\xB9\xBE\xEE", Korean, "한국어"},
    {"\xCF\xF0\xE8\xE2\xE5\xF2", Cyrillic, "Привет"},
    {"\xDF", Cyrillic, "Я"},
    {"\xF9\xEC\xE5\xED", Hebrew, "שלום"},
    {"Dvo\xF8\xE1k", CentralEuropean, "Dvořák"},
    {"G\xFCl\xFE"
     "en",
     Turkish, "Gülşen"},
    {"Caf\xE9", Western, "Café"},
    {"Don\x92t", Western, "Don’t"},
    {"\x81", Western, "\xC2\x81"},
};

TEST(CodePage, TextsReadInTheirOwnCodePage) {
    for (const auto& r : NativeTexts)
        EXPECT_EQ(DecodeLegacyText(r.Bytes, r.CodePage), r.Text)
            << r.Text << " in " << CodePageName(r.CodePage);
}

// Latin-1 texts of Western files, whatever code page the user's own files are in.
TEST(CodePage, Latin1WordsStayLatin1UnderEveryCodePage) {
    const std::pair<const char*, const char*> western[] = {
        {"Mot\xF6rhead", "Motörhead"},
        {"Bj\xF6rk", "Björk"},
        {"Caf\xE9", "Café"},
        {"Can\xE7\xE3o", "Canção"},
        {"Sigur R\xF3s", "Sigur Rós"},
        {"Don\x92t", "Don’t"},
        {"M\xFCller", "Müller"},
        {"\xA9 2003", "© 2003"},
        {"H\xE4"
         "agen",
         "Häagen"},
    };
    for (const TCodePage codePage :
         {ChineseSimplified, ChineseTraditional, Japanese, Korean, Cyrillic, Hebrew, Western})
        for (const auto& [bytes, text] : western)
            EXPECT_EQ(DecodeLegacyText(bytes, codePage), text)
                << text << " under " << CodePageName(codePage);
}

TEST(CodePage, Utf8IsKeptWhereItCannotBeAnAccident) {
    // Latin UTF-8 under any code page; other UTF-8 where the page cannot read it.
    EXPECT_EQ(DecodeLegacyText("Caf\xC3\xA9", ChineseSimplified), "Café");
    EXPECT_EQ(DecodeLegacyText("\xE4\xB8\xAD\xE6\x96\x87", ChineseSimplified), "中文");
    EXPECT_EQ(DecodeLegacyText("\xE4\xB8\xAD\xE6\x96\x87", Western), "中文");
    EXPECT_EQ(DecodeLegacyText("\xD0\x9F\xD1\x80\xD0\xB8", Cyrillic), "При");
    // Plain ASCII, and text whose last character the field cut short.
    EXPECT_EQ(DecodeLegacyText("ABC", Japanese), "ABC");
    EXPECT_EQ(DecodeLegacyText("\xCE\xD2\xB5", ChineseSimplified, true), "我");
    EXPECT_EQ(DecodeLegacyText("ab\xE4\xB8", Western, true), "ab");
    // Not cut short: a lone lead byte is no GBK text, and reads as Latin-1.
    EXPECT_EQ(DecodeLegacyText("\xCE\xD2\xB5", ChineseSimplified), "ÎÒµ");
}

TEST(CodePage, StrictAndReplacingEncoding) {
    EXPECT_EQ(EncodeStrict("我的", ChineseSimplified), "\xCE\xD2\xB5\xC4");
    EXPECT_EQ(EncodeStrict("Привет", Cyrillic), "\xCF\xF0\xE8\xE2\xE5\xF2");
    EXPECT_EQ(EncodeStrict("Don’t €", Western), "Don\x92t \x80");
    EXPECT_EQ(EncodeStrict("我", Western), std::nullopt);
    EXPECT_EQ(EncodeStrict("😀", ChineseSimplified), std::nullopt);
    EXPECT_EQ(EncodeStrict("a\xFF", Cyrillic), std::nullopt); // malformed UTF-8

    // Whole characters only: 15 hanzi fill 30 bytes, the 16th does not fit.
    EXPECT_EQ(EncodeReplacing("我的我的我的我的我的我的我的我的", ChineseSimplified, 30).size(),
              30u);
    EXPECT_EQ(EncodeReplacing("a我的", ChineseSimplified, 4), "a\xCE\xD2");
    EXPECT_EQ(EncodeReplacing("我😀x", Western), "??x");
    EXPECT_EQ(EncodeReplacing("Ωx", Western, 1), "?");
}

TEST(CodePage, LenientDecodingReadsEveryByte) {
    // A byte the code page lacks reads as Windows-1252; the rest as the page.
    EXPECT_EQ(DecodeLenient("\xCE\xD2\xFF\xB5\xC4", ChineseSimplified), "我ÿ的");
    EXPECT_EQ(DecodeLenient("\x98\xCF", Cyrillic), "˜П");
    EXPECT_EQ(DecodeStrict("\xCE", ChineseSimplified), std::nullopt);
    EXPECT_EQ(DecodeStrict("\xCE", ChineseSimplified, true), "");
}

TEST(CodePage, NamesAndAliases) {
    for (const TCodePage codePage : AllCodePages())
        EXPECT_EQ(CodePageFromName(CodePageName(codePage)), codePage);
    EXPECT_EQ(CodePageFromName("iso-8859-1"), Western);
    EXPECT_EQ(CodePageFromName("Shift_JIS"), Japanese);
    EXPECT_EQ(CodePageFromName("cp936"), ChineseSimplified);
    EXPECT_EQ(CodePageFromName("windows-1251"), Cyrillic);
    EXPECT_EQ(CodePageFromName("UTF-16"), std::nullopt);
    EXPECT_EQ(CodePageFromName(""), std::nullopt);
}

// A file's text that is UTF-8 but for a few bytes: the valid sequences kept,
// each other byte read as Windows-1252; the same bytes decide validity.
TEST(TextCodec, Utf8WithStrayBytesReadsTheStrayOnesAsWindows1252) {
    const struct {
        const char* Bytes;
        const char* Text;
        bool Valid;
    } cases[] = {
        {"", "", true},
        {"plain ASCII = text", "plain ASCII = text", true},
        {"caf\xC3\xA9 \xE6\x88\x91 \xF0\x9F\x8E\xB5", "café 我 🎵", true},
        {"a\x80"
         "b",
         "a€b", false},
        {"\xC3", "Ã", false},                  // a lead byte at the end
        {"x\xC3y", "xÃy", false},              // a lead byte without its continuation
        {"\xC0\x80", "À€", false},             // an overlong form
        {"\xED\xA0\x80", "í\xC2\xA0€", false}, // a surrogate
        {"\xE2\x82", "â‚", false},             // a sequence cut short
        {"\xE2\x82\xAC\x9F\xC3\xA9", "€Ÿé", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeUtf8OrWindows1252(c.Bytes), c.Text) << c.Bytes;
        EXPECT_EQ(IsValidUtf8(c.Bytes), c.Valid) << c.Bytes;
    }
}

} // namespace
} // namespace mivelo
