// AC-3 sources for the conversion tests, made with libavcodec's encoder
// (kept apart from the Qt sources: the helpers' names clash with Qt's
// keywords).
#include "sample_ac3.h"

#include "ac3_test_util.h"

namespace fx::gui::test {

void WriteSurroundAc3(const std::string& path, double seconds) {
  fx::ac3::test::EncodeRequest request;
  request.acmod = 7;
  request.lfeon = 1;
  request.bitRateKbps = 448;
  request.seconds = seconds;
  fx::ac3::test::WriteFile(path, fx::ac3::test::Encode(request));
}

void WriteAc3(const std::string& path, int acmod, int lfeon, double seconds, int sampleRate) {
  fx::ac3::test::EncodeRequest request;
  request.sampleRate = sampleRate;
  request.acmod = acmod;
  request.lfeon = lfeon;
  request.seconds = seconds;
  fx::ac3::test::WriteFile(path, fx::ac3::test::Encode(request));
}

}  // namespace fx::gui::test
