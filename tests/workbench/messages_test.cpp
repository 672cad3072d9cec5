// The workbench's message table and the filling of its templates.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ferrox/workbench/job.h"

using namespace fx::workbench;

namespace {

// Walks every id from 0 to kMessageCount - 1. The set catches two ids sharing one template text.
// The ids just outside that range must give an empty string, not another message.
TEST(WorkbenchMessages, EveryIdHasItsOwnTemplate) {
  std::set<std::string> texts;
  for (int32_t i = 0; i < kMessageCount; ++i) {
    const std::string text = MessageText(static_cast<MessageId>(i));
    EXPECT_FALSE(text.empty()) << i;
    EXPECT_TRUE(texts.insert(text).second) << "twice: " << text;
  }
  EXPECT_STREQ(MessageText(static_cast<MessageId>(kMessageCount)), "");
  EXPECT_STREQ(MessageText(static_cast<MessageId>(-1)), "");
}

TEST(WorkbenchMessages, MarksTakeTheArgumentsInOrder) {
  struct Case {
    const char *text;
    std::vector<std::string> args;
    const char *filled;
  } cases[] = {
      {"Bit rate %d kbit/s is not available for %s", {"500", "2/0 (L, R)"},
       "Bit rate 500 kbit/s is not available for 2/0 (L, R)"},
      {"Can't open %s file for reading!", {"/a/100%d %s.wav"}, "Can't open /a/100%d %s.wav file for reading!"},
      {"Total frames: %d", {}, "Total frames: "},
      {"Done", {"unused"}, "Done"},
      {"100% %x %", {"a"}, "100% %x %"},
  };
  // The cases show the filling rule. Each %d or %s mark takes the next argument in order, and an
  // argument's own % signs are not filled again. A mark without an argument vanishes and spare
  // arguments are dropped. Any other % sequence stays as written.
  for (const Case &c : cases) EXPECT_EQ(FillMessage(c.text, c.args), c.filled) << c.text;
  // FormatMessage looks up the id's template and fills it; this template puts a newline before the
  // path.
  EXPECT_EQ(FormatMessage({MessageId::kCannotReadSourceHeader, {"/x.wav"}}),
            "Can't read wav header from source file:\n /x.wav");
}

}  // namespace
