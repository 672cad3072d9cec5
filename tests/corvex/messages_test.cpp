// The message table and report formatting.
#include <gtest/gtest.h>

#include <string>

#include "ferrox/messages.h"

namespace {

// Checks the message table's stored texts and the formatting built on it: ids without text,
// argument filling, several-field arguments and copying into a fixed-size buffer.
TEST(Messages, TextsAndFormatting) {
  EXPECT_STREQ(FxMessageText(97), "Completed ;-)");
  EXPECT_STREQ(FxMessageText(13), "ERROR: No input file found...\r\n");
  EXPECT_STREQ(FxMessageText(308),
               "Decoding module error:\r\nCan't read next buffer data from source file or this file damaged.");
  // Trailing spaces belong to the stored text itself, so the expected value builds them by count.
  EXPECT_EQ(std::string(FxMessageText(69)), "%s\r\n" + std::string(31, ' '));
  EXPECT_EQ(std::string(FxMessageText(205)), "2-pass conversion..." + std::string(37, ' '));
  for (int32_t none : {0, 16, 58, 59, 68, 104, 200, 309, -1}) EXPECT_EQ(FxMessageText(none), nullptr) << none;

  EXPECT_EQ(fx::engine::FormatMessage(201, "/in/a.ac3"), "Input file : /in/a.ac3");
  EXPECT_EQ(fx::engine::FormatMessage(2, "Loudex"),
            "ERROR: The system cannot find the <Loudex> module, or this module is not supported.\r\n");
  EXPECT_EQ(fx::engine::FormatMessage(11, nullptr), "ERROR: File not found :\r\n ");
  // Ids with no table text, 0 among them, yield the argument itself, or an empty text when the
  // argument is null.
  EXPECT_EQ(fx::engine::FormatMessage(0, "raw help"), "raw help");
  EXPECT_EQ(fx::engine::FormatMessage(68, "AC3;VOB"), "AC3;VOB");
  EXPECT_EQ(fx::engine::FormatMessage(58, nullptr), "");
  EXPECT_EQ(fx::engine::FormatMessageNumber(90, 3, "encoders"), "Found 3 encoders modules:");

  // Several fields: each marker takes its own, in any order and more than
  // once; a marker or separator inside an argument is text.
  const std::string fields = fx::engine::MessageFields({"/out/a.wav", "Permission denied"});
  EXPECT_EQ(fx::engine::FormatMessage(FX_MSG_CANNOT_WRITE_OUTPUT_FILE, fields.c_str()),
            "/out/a.wav: cannot write the output file: Permission denied");
  // With two fields, %3 has no field and becomes empty, while %2 is filled twice.
  EXPECT_EQ(fx::engine::FillMessage("%2 <- %1 (%2, %3)", fields.c_str()), "Permission denied <- /out/a.wav (Permission denied, )");
  // A single plain argument fills both %s and %1, and the markers inside the filled text are not
  // expanded again.
  EXPECT_EQ(fx::engine::FillMessage("%s|%1", "a%1%s"), "a%1%s|a%1%s");
  EXPECT_EQ(fx::engine::FormatMessage(FX_MSG_BROKEN_FRAMES, fx::engine::MessageFields({"x.ac3", "3"}).c_str()),
            "WARNING: x.ac3: 3 broken frames (replaced by silence)");
  EXPECT_EQ(fx::engine::MessageFields({}), "");
  // An empty first field leaves only the separator byte before the second field.
  EXPECT_EQ(fx::engine::MessageFields({"", "b"}), std::string("\x1f") + "b");

  char small[8];
  // The return is the full length, 13 for "Completed ;-)", while the 8-byte buffer receives its
  // first 7 characters and the terminating NUL.
  EXPECT_EQ(FxFormatMessage(97, nullptr, small, sizeof small), 13);
  EXPECT_STREQ(small, "Complet");
}

}  // namespace
