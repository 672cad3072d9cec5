// Helpers of the level-analysis tests: a scratch folder per test and AC-3
// streams written into it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ac3_test_util.h"
#include "ferrox/test/files.h"

namespace fx::workbench::test {

class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.Path().empty());
    dir_ = folder_.Path();
    dir_.pop_back();  // Path() adds "/name"
  }
  std::string Path(const std::string &name) const { return dir_ + "/" + name; }
  // Writes a stream from libavcodec's encoder (dither flags cleared, so any
  // two decoders agree on every sample).
  std::string WriteStream(const std::string &name, const fx::ac3::test::EncodeRequest &req) {
    const std::string path = Path(name);
    fx::ac3::test::WriteFile(path, fx::ac3::test::ClearDither(fx::ac3::test::Encode(req)));
    return path;
  }

  fx::test::TempFolder folder_{"fx-analysis"};
  std::string dir_;
};

}  // namespace fx::workbench::test
