// Engine start-up as the GUI does it: the shipped modules listed into the
// four lists, and one command at a time.
#include "ferrox/gui/engine_host.h"
#include "gui_test.h"

namespace fx::gui {
namespace {

bool Has(const std::vector<ModuleEntry>& list, const std::string& name) {
  for (const ModuleEntry& m : list)
    if (m.name == name) return true;
  return false;
}

TEST(EngineHost, StartListsTheShippedModulesAndStops) {
  ModuleLists lists;
  ASSERT_TRUE(StartEngine(lists));
  EXPECT_TRUE(Has(lists.encoders, "Wavry"));
  ASSERT_TRUE(Has(lists.decoders, "Aurin"));
  for (const ModuleEntry& m : lists.decoders) {
    if (m.name != "Aurin") continue;
    EXPECT_FALSE(m.description.empty());
    EXPECT_NE(std::find(m.extensions.begin(), m.extensions.end(), "AC3"), m.extensions.end());
  }
  EXPECT_NE(std::find(lists.decoderPatterns.begin(), lists.decoderPatterns.end(), "*.ac3"),
            lists.decoderPatterns.end());
  EXPECT_EQ(lists.decoderExtensions.size(), lists.decoderPatterns.size());

  // While a command holds the slot, a listing is refused.
  {
    CommandSlot busy;
    ASSERT_TRUE(busy.Acquired());
    CommandSlot second;
    EXPECT_FALSE(second.Acquired());
    std::vector<ModuleEntry> modules;
    EXPECT_FALSE(ListModules("-LISTENC", modules));
  }
  ModuleLists again;
  EXPECT_TRUE(CollectModuleLists(again));
  EXPECT_EQ(again.encoders.size(), lists.encoders.size());

  StopEngine(lists);
  EXPECT_TRUE(lists.encoders.empty() && lists.decoders.empty() && lists.decoderExtensions.empty());
  EXPECT_EQ(EngineTable(), nullptr);
}

}  // namespace
}  // namespace fx::gui
