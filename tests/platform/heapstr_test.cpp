/*
 * Tests the heap string helpers. AssignString copies text into the string it is given and returns
 * the length, or frees that string to null for a null source; AddStr appends, FreeStr frees and
 * nulls, and GetTrim trims in place, returning the new length and freeing a string left empty.
 * Trim cuts only spaces, tabs, CR and LF from both ends, AddSlash returns a new string with
 * exactly one trailing slash, and FindStr gives a 1-based position or 0.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ferrox/heapstr.h"

namespace {

TEST(HeapStr, AssignStringCopiesAndNullFrees) {
  char *s = nullptr;
  EXPECT_EQ(AssignString("abc", &s), 3);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "abc");
  // Assigning from the string itself keeps the text.
  EXPECT_EQ(AssignString(s, &s), 3);
  EXPECT_STREQ(s, "abc");
  EXPECT_EQ(AssignString(nullptr, &s), 0);
  EXPECT_EQ(s, nullptr);
}

TEST(HeapStr, AddStrAppendsAndEmptyTargetTakesCopy) {
  char *s = nullptr;
  AddStr(&s, "one");
  EXPECT_STREQ(s, "one");
  AddStr(&s, " two");
  EXPECT_STREQ(s, "one two");
  AddStr(&s, nullptr);
  EXPECT_STREQ(s, "one two");
  FreeStr(&s);
  EXPECT_EQ(s, nullptr);

  // An empty but allocated target still takes the appended text.
  AssignString("", &s);
  AddStr(&s, "x");
  EXPECT_STREQ(s, "x");
  FreeStr(&s);
}

TEST(HeapStr, GetTrim) {
  struct Case {
    const char *in;
    const char *out;  // null: the string is freed
    int len;
  } cases[] = {
      {"  a b  ", "a b", 3}, {"abc", "abc", 3}, {"   ", nullptr, 0}, {"", nullptr, 0}, {" x", "x", 1},
  };
  for (const auto &c : cases) {
    char *s = nullptr;
    AssignString(c.in, &s);
    EXPECT_EQ(GetTrim(&s), c.len) << c.in;
    if (c.out == nullptr) {
      EXPECT_EQ(s, nullptr) << c.in;
    } else {
      EXPECT_STREQ(s, c.out);
    }
    FreeStr(&s);
  }
  char *none = nullptr;
  EXPECT_EQ(GetTrim(&none), 0);
}

TEST(HeapStr, TrimDropsBlanksAtBothEndsOnly) {
  struct Case {
    const char *in;
    const char *out;
  } cases[] = {{" \t a b \r\n", "a b"}, {"abc", "abc"}, {" \t\r\n", ""}, {"", ""}, {"\vx\f", "\vx\f"}};
  for (const auto &c : cases) EXPECT_EQ(fx::platform::Trim(c.in), c.out) << c.in;
}

TEST(HeapStr, AddSlashOnce) {
  struct Case {
    const char *in;
    const char *out;
  } cases[] = {{"/out", "/out/"}, {"/out/", "/out/"}, {"rel/dir", "rel/dir/"}, {"", ""}};
  for (const auto &c : cases) {
    char *s = AddSlash(c.in);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, c.out) << c.in;
    std::free(s);
  }
  EXPECT_EQ(AddSlash(nullptr), nullptr);
}

TEST(HeapStr, FindStrIsOneBased) {
  EXPECT_EQ(FindStr("hello world", "world"), 7);
  EXPECT_EQ(FindStr("hello", "h"), 1);
  EXPECT_EQ(FindStr("hello", "xyz"), 0);
  EXPECT_EQ(FindStr(nullptr, "a"), 0);
  // An empty needle counts as not found.
  EXPECT_EQ(FindStr("a", ""), 0);
}

}  // namespace
