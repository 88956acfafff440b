/*
 * Pins down the text functions by tables of input and expected result: UTF-8 decoding and
 * encoding, the character classes, and the trimming, splitting, line and number reading. The class
 * predicates are tested on their own and then passed to `trim` and `split`, so a wrong class can
 * show up in those tests too.
 */
#include "platform/text/unicode_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vantreel::text {
namespace {

TEST(DecodeUtf8, DecodesEveryEncodingLengthAndRoundTrips) {
    // One character each of one, two, three and four bytes: 10 bytes become 4 code points.
    const std::string bytes = "a\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80";
    const auto decoded = decodeUtf8(bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, (std::u32string{U'a', 0xE9, 0x2028, 0x1F600}));
    EXPECT_EQ(encodeUtf8(*decoded), bytes);
}

TEST(DecodeUtf8, StopsAtTheFirstZeroByte) {
    // The explicit length carries the string past its zero. The 0xFF behind it is invalid UTF-8,
    // so the test also shows that nothing after the zero is checked.
    const std::string bytes("ab\0\xFF", 4);
    EXPECT_EQ(decodeUtf8(bytes), std::u32string(U"ab"));
}

TEST(DecodeUtf8, RefusesInvalidText) {
    // The last two rows are a lead byte for a five-byte form, which UTF-8 does not have, and a
    // good start that must not save the text from a bad last byte.
    const std::vector<std::string> invalid = {
        "\x80",              // continuation without a lead
        "\xC3",              // cut short
        "\xC3\x28",          // lead followed by a non-continuation
        "\xC0\xAF",          // overlong slash
        "\xE0\x80\xAF",      // overlong slash, three bytes
        "\xED\xA0\x80",      // surrogate U+D800
        "\xF4\x90\x80\x80",  // U+110000
        "\xF8\x88\x80\x80\x80",
        "ok\xFF",
    };
    for (const auto& bytes : invalid) {
        EXPECT_FALSE(decodeUtf8(bytes).has_value()) << testing::PrintToString(bytes);
    }
    // The highest code point and the last one below the surrogates are fine.
    EXPECT_EQ(decodeUtf8("\xF4\x8F\xBF\xBF"), std::u32string(1, 0x10FFFF));
    EXPECT_EQ(decodeUtf8("\xED\x9F\xBF"), std::u32string(1, 0xD7FF));
}

TEST(CharacterClasses, FollowTheirDefinitions) {
    struct Case {
        char32_t c;
        bool newline;
        bool whitespace;
        bool whitespaceOrNewline;
    };
    // The last column is true exactly where one of the two before it is. U+200B and U+FEFF look
    // like spaces by name but belong to no class, nor does the control character U+001C.
    const std::vector<Case> cases = {
        {U' ', false, true, true},   {U'\t', false, true, true},  {U'\n', true, false, true},
        {0x0B, true, false, true},   {0x0C, true, false, true},   {U'\r', true, false, true},
        {0x85, true, false, true},   {0xA0, false, true, true},   {0x1680, false, true, true},
        {0x2000, false, true, true}, {0x200A, false, true, true}, {0x200B, false, false, false},
        {0x2028, true, false, true}, {0x2029, true, false, true}, {0x202F, false, true, true},
        {0x205F, false, true, true}, {0x3000, false, true, true}, {0xFEFF, false, false, false},
        {U'a', false, false, false}, {0x1C, false, false, false},
    };
    for (const auto& c : cases) {
        // Adds the code point to a failure's message, which would otherwise not tell the row.
        SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
        EXPECT_EQ(isNewline(c.c), c.newline);
        EXPECT_EQ(isWhitespace(c.c), c.whitespace);
        EXPECT_EQ(isWhitespaceOrNewline(c.c), c.whitespaceOrNewline);
    }
}

TEST(Trim, RemovesOnlyTheGivenClassAtBothEnds) {
    EXPECT_EQ(trim(U"\t a b \x3000", isWhitespace), U"a b");
    // Trimming stops at the first character outside the class: `\r` is a newline and not
    // whitespace, so just the one leading space goes.
    EXPECT_EQ(trim(U" \r\n x\n", isWhitespace), U"\r\n x\n");
    EXPECT_EQ(trim(U" \r\n x\n", isWhitespaceOrNewline), U"x");
    EXPECT_EQ(trim(U"  ", isWhitespace), U"");
}

TEST(Split, GivesOnePieceMoreThanSeparators) {
    // `\r` and `\n` separate on their own here, so three separators give four pieces, with an
    // empty one inside the pair and another after the last separator.
    const auto pieces = split(U"a\r\nb\x2028", isNewline);
    EXPECT_EQ(pieces, (std::vector<std::u32string_view>{U"a", U"", U"b", U""}));
    // Empty text still gives one empty piece, whereas `enumerateLines` gives no line for it.
    EXPECT_EQ(split(U"", isNewline), std::vector<std::u32string_view>{U""});
}

TEST(EnumerateLines, TreatsCrLfAsOneTerminatorAndAddsNoTrailingLine) {
    // `\r\n` ends one line, and so does a lone `\r`; the second of two `\n` in a row ends an empty
    // line.
    EXPECT_EQ(enumerateLines(U"a\r\nb\rc\n\nd"),
              (std::vector<std::u32string_view>{U"a", U"b", U"c", U"", U"d"}));
    EXPECT_EQ(enumerateLines(U"a\n"), std::vector<std::u32string_view>{U"a"});
    EXPECT_TRUE(enumerateLines(U"").empty());
}

TEST(IntegerValue, ReadsALeadingSignedDecimal) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    // Leading blanks are skipped and reading stops at the first character that is no digit, so "4
    // 2" gives 4. Text without digits gives 0. Values out of range stick to the nearest limit. The
    // lowest value has no positive counterpart: a reader that capped the digits at the maximum and
    // then negated would end one short of it.
    const std::vector<std::pair<std::u32string, std::int64_t>> cases = {
        {U"3", 3},
        {U"03", 3},
        {U"-2", -2},
        {U"+7", 7},
        {U"2b", 2},
        {U"x", 0},
        {U"", 0},
        {U"-", 0},
        {U"  \t42", 42},
        {U"4 2", 4},
        {U"9223372036854775807", kMax},
        {U"9223372036854775808", kMax},
        {U"99999999999999999999999", kMax},
        {U"-9223372036854775808", kMin},
        {U"-99999999999999999999999", kMin},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(integerValue(input), expected) << encodeUtf8(input);
    }
}

}  // namespace
}  // namespace vantreel::text
