// Regular expressions behind regexp and the regexp built-ins: what a
// compiled pattern answers, RE2's reasons for refusing one, and the cache
// that compiles a pattern once however often it is met.
#include "script/common/URegexp.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(TRegexp, SearchFirstMatchAndReplace) {
    std::string error, out;
    auto re = TRegexp::Compile("([0-9]+)\\.(jpe?g)$", error);
    ASSERT_TRUE(re) << error;
    EXPECT_EQ(re->Pattern(), "([0-9]+)\\.(jpe?g)$");
    EXPECT_TRUE(re->Search("IMG_0042.jpg"));
    EXPECT_FALSE(re->Search("IMG_0042.jpg.bak"));
    EXPECT_TRUE(re->FirstMatch("IMG_0042.jpeg", out));
    EXPECT_EQ(out, "0042.jpeg");
    EXPECT_FALSE(re->FirstMatch("none", out));
    EXPECT_EQ(out, "");
    ASSERT_TRUE(re->ReplaceAll("a1.jpg", "<\\2:\\1>", out, error)) << error;
    EXPECT_EQ(out, "a<jpg:1>");
    EXPECT_FALSE(re->ReplaceAll("a1.jpg", "\\3", out, error));
    EXPECT_NE(error, "");
    // UTF-8 text matches by characters; a text that is no UTF-8 (a name in
    // a legacy encoding) byte by byte, its literal bytes as written.
    auto dot = TRegexp::Compile("^a.b$", error);
    EXPECT_TRUE(dot->Search("a名b"));
    EXPECT_TRUE(
        dot->Search("a\xff"
                    "b"));
    EXPECT_FALSE(
        dot->Search("a\xff\xfe"
                    "b"));
    EXPECT_TRUE(TRegexp::Compile("\xc3\xa9", error)->Search("caf\xc3\xa9 \xff"));
    EXPECT_TRUE(TRegexp::Compile("^\\p{Han}", error)->Search("名"));
    ASSERT_TRUE(
        dot->ReplaceAll("a\xff"
                        "b",
                        "[\\0]", out, error))
        << error;
    EXPECT_EQ(out,
              "[a\xff"
              "b]");
}

TEST(TRegexp, RefusedPatternsCarryRe2sReason) {
    const std::pair<const char*, const char*> cases[] = {
        {"(", "missing ): ("},
        {"[z-a]", "invalid character class range: z-a"},
        {"x{2,1}", "invalid repetition size: {2,1}"},
        {"(\\pL{1000})", "pattern too large - compile failed"},
    };
    for (const auto& [pattern, reason] : cases) {
        std::string error;
        EXPECT_EQ(TRegexp::Compile(pattern, error), nullptr) << pattern;
        EXPECT_EQ(error, reason) << pattern;
    }
}

TEST(TRegexp, TheCacheCompilesAPatternOnce) {
    std::string error;
    auto first = CachedRegexp("^cache-a", error);
    ASSERT_TRUE(first);
    EXPECT_EQ(CachedRegexp("^cache-a", error), first);
    // A refused pattern is remembered with its reason.
    EXPECT_EQ(CachedRegexp("cache(", error), nullptr);
    EXPECT_EQ(error, "missing ): cache(");
    EXPECT_EQ(CachedRegexp("cache(", error), nullptr);
    EXPECT_EQ(error, "missing ): cache(");
    // Many other patterns push it out; it is compiled anew, alike.
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(CachedRegexp("other" + std::to_string(i), error));
    auto again = CachedRegexp("^cache-a", error);
    ASSERT_TRUE(again);
    EXPECT_NE(again, first);
    EXPECT_TRUE(again->Search("cache-abc"));
}

// The match-at-a-time replacement gives what RE2's GlobalReplace gives,
// empty matches included (after a match, an empty one right at its end is
// skipped by one character; by a whole character in UTF-8 text).
TEST(TRegexp, BoundedReplacementMatchesGlobalReplace) {
    struct Case {
        const char* pattern;
        const char* text;
        const char* rewrite;
        const char* out;
    } cases[] = {
        {"a", "banana", "o", "bonono"},
        {"", "abc", "-", "-a-b-c-"},
        {"x*", "abc", "-", "-a-b-c-"},
        {"a*", "baaac", "-", "-b-c-"},
        {"", "名字", "|", "|名|字|"},
        {"(\\w+)@(\\w+)", "me@here you@there", "\\2.\\1", "here.me there.you"},
        {"b", "abc", "\\\\", "a\\c"},
        {"z", "abc", "-", "abc"},
        {"$", "abc", "!", "abc!"},
        {"^", "abc", "!", "!abc"},
    };
    for (const Case& c : cases) {
        std::string error, out = "junk";
        auto re = TRegexp::Compile(c.pattern, error);
        ASSERT_TRUE(re) << c.pattern << ": " << error;
        EXPECT_EQ(re->ReplaceAllBounded(c.text, c.rewrite, out, error, 1000, {}), TReplaceEnd::Done)
            << c.pattern;
        EXPECT_EQ(out, c.out) << c.pattern << " on " << c.text;
        ASSERT_TRUE(re->ReplaceAll(c.text, c.rewrite, out, error));
        EXPECT_EQ(out, c.out) << c.pattern << " on " << c.text;
    }
}

// The text a replacement builds never passes the bound, however the
// rewrite multiplies the input: literal bytes, the whole match repeated,
// an empty pattern between every two characters.
TEST(TRegexp, BoundedReplacementStopsBeforeTheBound) {
    const std::string text(10000, 'a');
    struct Case {
        const char* pattern;
        std::string rewrite;
        size_t bound;
        TReplaceEnd end;
    } cases[] = {
        {"", std::string(100, 'x'), 100000, TReplaceEnd::TooLong},  // 10001 * 100 bytes
        {"a+", "\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0", 100000, TReplaceEnd::TooLong},
        {"a", "bb", 20000, TReplaceEnd::Done},  // exactly the bound
        {"a", "bb", 19999, TReplaceEnd::TooLong},
        {"z", "", 9999, TReplaceEnd::TooLong},  // the unmatched text alone
        {"z", "", 10000, TReplaceEnd::Done},
    };
    for (const Case& c : cases) {
        std::string error, out;
        auto re = TRegexp::Compile(c.pattern, error);
        ASSERT_TRUE(re) << error;
        EXPECT_EQ(re->ReplaceAllBounded(text, c.rewrite, out, error, c.bound, {}), c.end)
            << c.pattern << " " << c.bound;
        if (c.end == TReplaceEnd::Done) {
            EXPECT_EQ(out.size(), c.bound);
        }
    }
    std::string error, out;
    auto re = TRegexp::Compile("a", error);
    EXPECT_EQ(re->ReplaceAllBounded(text, "\\1", out, error, 1000, {}), TReplaceEnd::BadRewrite);
    EXPECT_NE(error, "");
}

// A stop check that answers "stop" ends a long replacement between two
// matches: it is asked every kReplaceStopInterval matches, so a text of a
// million matches stops after a few hundred.
TEST(TRegexp, BoundedReplacementStopsWhenAsked) {
    const std::string text(1000000, 'a');
    std::string error, out;
    auto re = TRegexp::Compile("a", error);
    int asked = 0;
    EXPECT_EQ(
        re->ReplaceAllBounded(text, "b", out, error, text.size(), [&] { return ++asked == 3; }),
        TReplaceEnd::Stopped);
    EXPECT_EQ(asked, 3);
    asked = 0;
    EXPECT_EQ(
        re->ReplaceAllBounded(text, "b", out, error, text.size(), [&] { return ++asked < 0; }),
        TReplaceEnd::Done);
    EXPECT_EQ(asked, static_cast<int>(text.size() / TRegexp::kReplaceStopInterval));
    EXPECT_EQ(out, std::string(text.size(), 'b'));
}

// Inside a window of a longer text: the match must lie in [from, to); "^"
// and "$" match only at the text's own ends, a word boundary sees the
// bytes around the window.
TEST(TRegexp, SearchWithinAWindow) {
    std::string error;
    const std::string text = "xxab cdyy";
    struct Case {
        const char* pattern;
        size_t from, to;
        bool found;
    } cases[] = {
        {"ab", 2, 4, true},  {"ab", 3, 9, false},    {"ab", 0, 3, false},   {"^ab", 2, 9, false},
        {"^xx", 0, 9, true}, {"^x", 1, 9, false},    {"cd$", 0, 7, false},  {"yy$", 0, 9, true},
        {"y$", 0, 8, false}, {"\\bab", 2, 9, false}, {"\\bcd", 4, 9, true}, {"b\\b", 0, 4, true},
        {"", 9, 9, true},    {"a", 5, 3, false},
    };
    for (const Case& c : cases) {
        auto re = TRegexp::Compile(c.pattern, error);
        ASSERT_TRUE(re) << error;
        EXPECT_EQ(re->SearchWithin(text, c.from, c.to), c.found)
            << c.pattern << " [" << c.from << "," << c.to << ")";
    }
}

}  // namespace
}  // namespace corvane
