// Helpers of the level-analysis tests: a scratch folder per test and AC-3
// streams written into it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ac3_test_util.h"

namespace fx::workbench::test {

class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "fx-analysis-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Path(const std::string &name) const { return dir_ + "/" + name; }
  // Writes a stream from libavcodec's encoder (dither flags cleared, so any
  // two decoders agree on every sample).
  std::string WriteStream(const std::string &name, const fx::ac3::test::EncodeRequest &req) {
    const std::string path = Path(name);
    fx::ac3::test::WriteFile(path, fx::ac3::test::ClearDither(fx::ac3::test::Encode(req)));
    return path;
  }

  std::string dir_;
};

}  // namespace fx::workbench::test
