// Number, filtered and path edits, and the gain sliders, driven with key
// events on real widgets.
#include "ferrox/gui/edits.h"
#include "ferrox/gui/gain_sliders.h"

#include "ferrox/gui/control_ids.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace fx::gui {
namespace {

// One typing case: an edit allowing maxWhole whole digits and maxDecimals decimals, a starting
// text and caret, the keys typed, and the expected text. A negative maxWhole is used for edits
// that refuse the minus sign.
struct TypingCase {
  int maxWhole, maxDecimals;
  const char* initial;
  int caret;  // -1: end
  const char* typed;
  const char* result;
};

TEST(NumericEditTest, TypingTable) {
  // Two rows have no note. "-12345.678" in a 4/2 edit keeps the sign, refuses the fifth whole
  // digit and the third decimal, and ends as "-1234.67". In "1.2345" with the caret at 2, just
  // after the point, the decimals are full, so '9' overwrites the '2'.
  const TypingCase cases[] = {
      {9, 4, "", -1, "1.23456", "1.2345"},     // the fifth decimal is refused
      {9, 4, "", -1, "12a3", "123"},           // letters are refused
      {4, 0, "", -1, "15.5", "155"},           // no point in a 4/0 edit
      {4, 2, "", -1, "-12345.678", "-1234.67"},
      {1, 4, "", -1, "12", "1"},               // end of a full whole part
      {1, 4, "3.1416", 0, "7", "7.1416"},      // full part: overwrite after the caret
      {9, 4, "1.2345", 2, "9", "1.9345"},
      {9, 4, "1.2345", 6, "9", "1.2345"},      // end of full decimals
      {9, 4, "12.5", 1, ".7", "12.75"},        // a second point jumps behind the first
      {9, 4, "3.5", 2, "-", "-3.5"},           // the sign goes in front wherever the caret is
      {9, 4, "-3.5", 3, "-", "3.5"},           // and toggles
      {-4, 0, "12", -1, "-", "12"},            // no sign allowed
      {9, 4, "", -1, "1,5 x", "15"},           // ',' is not the point
      {9, 4, "-12", 0, "5", "-512"},           // caret before the sign counts as after it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.initial) + " + " + c.typed);
    CNumericEdit edit(c.maxWhole, c.maxDecimals);
    edit.setText(c.initial);
    // A caret of -1 in the table means the end of the initial text.
    edit.setCursorPosition(c.caret < 0 ? edit.text().size() : c.caret);
    // keyClicks sends real key events, so this tests the edit's key handling rather than setText's
    // reduction.
    QTest::keyClicks(&edit, c.typed);
    EXPECT_EQ(edit.text().toStdString(), c.result);
  }
}

TEST(NumericEditTest, TypingReplacesSelection) {
  struct Case {
    int maxWhole, maxDecimals;
    const char* initial;
    int from, length;  // the selection; length -1: to the end
    const char* typed;
    const char* result;
  } cases[] = {
      {2, 0, "42", 0, -1, "7", "7"},
      {9, 4, "0.0000", 0, -1, "-6", "-6"},    // the sign replaces the selection, then the digit
      {9, 4, "-3.0000", 0, -1, "-6", "-6"},   // a selected negative number too
      {9, 4, "12.5", 1, 1, "-", "-1.5"},      // a part: the rest turns negative
      {9, 4, "-12.5", 2, 1, "-", "-1.5"},     // the sign outside the selection stays
      {4, 0, "40", 0, -1, "-", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.initial) + " + " + c.typed);
    CNumericEdit edit(c.maxWhole, c.maxDecimals);
    edit.setText(c.initial);
    // A length of -1 selects from `from` to the end of the text.
    edit.setSelection(c.from, c.length < 0 ? edit.text().size() - c.from : c.length);
    QTest::keyClicks(&edit, c.typed);
    EXPECT_EQ(edit.text().toStdString(), c.result);
  }
}

struct SetCase {
  int maxWhole, maxDecimals;
  const char* text;
  const char* result;
};

// Shared by the setText and paste tests. Text that arrives whole is reduced, not refused. For
// example, "12345.6" in a 2/2 edit keeps "12" and ".6". "1-2" moves the sign to the front as
// "-12". "1.2.3" drops the second point, giving "1.23". In a -4/0 edit, "-7" loses its sign.
constexpr SetCase kSetCases[] = {
    {9, 4, "1.23456", "1.2345"}, {9, 4, "12a3", "123"},   {4, 0, "15.5", "15"},
    {9, 4, "1-2", "-12"},        {-4, 0, "-7", "7"},      {9, 4, "1.2.3", "1.23"},
    {9, 4, "abc", ""},           {2, 2, "12345.6", "12.6"}, {9, 4, "0.5000000", "0.5000"},
};

TEST(NumericEditTest, SetTextIsReduced) {
  for (const auto& c : kSetCases) {
    SCOPED_TRACE(c.text);
    CNumericEdit edit(c.maxWhole, c.maxDecimals);
    edit.setText(c.text);
    EXPECT_EQ(edit.text().toStdString(), c.result);
    // ValidText must give the same reduction as setText for every case.
    EXPECT_EQ(edit.ValidText(c.text).toStdString(), c.result);
  }
}

TEST(NumericEditTest, PasteIsReduced) {
  for (const auto& c : kSetCases) {
    SCOPED_TRACE(c.text);
    CNumericEdit edit(c.maxWhole, c.maxDecimals);
    QApplication::clipboard()->setText(c.text);
    QTest::keySequence(&edit, QKeySequence::Paste);
    EXPECT_EQ(edit.text().toStdString(), c.result);
  }
  // Pasted into existing text, the whole result is reduced.
  CNumericEdit edit(9, 4);
  edit.setText("12");
  edit.setCursorPosition(2);
  // "a3.5x" pasted after "12" is reduced together with the existing text: "12a3.5x" becomes
  // "123.5".
  QApplication::clipboard()->setText("a3.5x");
  QTest::keySequence(&edit, QKeySequence::Paste);
  EXPECT_EQ(edit.text(), "123.5");
}

TEST(NumericEditTest, CutAndDeleteGoThroughTheRules) {
  // This edit allows one whole digit, so removing the point can leave too many whole digits. The
  // result is then reduced rather than the key refused.
  CNumericEdit edit(1, 4);
  edit.setText("1.2345");
  edit.setSelection(1, 1);  // the point
  QTest::keySequence(&edit, QKeySequence::Cut);
  EXPECT_EQ(QApplication::clipboard()->text(), ".");
  EXPECT_EQ(edit.text(), "1");  // "12345" keeps one whole digit
  edit.setText("-0.5");
  edit.setCursorPosition(3);
  QTest::keyClick(&edit, Qt::Key_Backspace);  // "-05" has two whole digits
  EXPECT_EQ(edit.text(), "-0");

  // With nine whole digits allowed, the same Backspace keeps "-05" with the caret after "-0".
  // Delete then removes the "5".
  CNumericEdit wide(9, 4);
  wide.setText("-0.5");
  wide.setCursorPosition(3);
  QTest::keyClick(&wide, Qt::Key_Backspace);
  EXPECT_EQ(wide.text(), "-05");
  QTest::keyClick(&wide, Qt::Key_Delete);
  EXPECT_EQ(wide.text(), "-0");
}

TEST(NumericEditTest, ReconfiguringKeepsTheTextValid) {
  CNumericEdit edit(9, 4);
  edit.setText("123.4567");
  // Lowering the decimals to zero cuts the fraction rather than rounding it: "123.4567" becomes
  // "123".
  edit.SetMaxDecimals(0);
  EXPECT_EQ(edit.text(), "123");
  // ClearNumberEdit applies new limits and shows zero with as many decimals as they allow: 4/2
  // gives "0.00" and 4/0 gives "0".
  ClearNumberEdit(&edit, 4, 2);
  EXPECT_EQ(edit.text(), "0.00");
  ClearNumberEdit(&edit, 1, 4);
  EXPECT_EQ(edit.text(), "0.0000");
  ClearNumberEdit(&edit, 4, 0);
  EXPECT_EQ(edit.text(), "0");
  // After clearing into a -4/0 edit, typing '-' adds no sign.
  ClearNumberEdit(&edit, -4, 0);
  QTest::keyClicks(&edit, "-");
  EXPECT_EQ(edit.text(), "0");
}

TEST(NumericEditTest, ShowNumberClampsAndKeepsTheEditsDecimals) {
  const struct {
    int maxWhole, maxDecimals;
    double value;
    const char* text;
  } cases[] = {
      {9, 4, 1.5, "1.5000"},     {9, 4, 12.0, "9.9999"}, {9, 4, -0.25, "-0.2500"},
      {1, 4, -20.0, "-9.9999"},  {4, 2, 0.125, "0.12"},
  };
  // With the same second argument 4 in every row, 12.0 and -20.0 are clamped to 9.9999 and
  // -9.9999, in both the 9/4 and the 1/4 edit. The text takes the edit's own decimals: 0.125 in a
  // 4/2 edit shows "0.12".
  for (const auto& c : cases) {
    CNumericEdit edit(c.maxWhole, c.maxDecimals);
    ShowNumber(&edit, 4, c.value);
    EXPECT_EQ(edit.text().toStdString(), c.text) << c.value;
  }
  CNumericEdit delay(4, 0);
  ShowInteger(&delay, 40);
  EXPECT_EQ(delay.text(), "40");
  // LeadingNumber reads the number at the start of a text and stops at the first other character.
  // A leading letter gives 0, and a leading point is accepted.
  EXPECT_DOUBLE_EQ(LeadingNumber("-12.5dB"), -12.5);
  EXPECT_DOUBLE_EQ(LeadingNumber("x1"), 0.0);
  EXPECT_DOUBLE_EQ(LeadingNumber(".5"), 0.5);
}

TEST(FilteredEditTest, RefusesInvalidCharactersAndKeepsTheLength) {
  const QString invalid = QStringLiteral("\\/:*?\"<>|");
  // Invalid characters are dropped from typing and from pasting alike. With a length of 0, the
  // seven characters here are all kept.
  CFilteredEdit edit(0, invalid);
  QTest::keyClicks(&edit, "a/b*c|d");
  EXPECT_EQ(edit.text(), "abcd");
  QApplication::clipboard()->setText("x:y?z");
  QTest::keySequence(&edit, QKeySequence::Paste);
  EXPECT_EQ(edit.text(), "abcdxyz");

  // With a length of 3, typing into a full edit overwrites the character after the caret. At the
  // end of the text there is none, so the key is dropped.
  CFilteredEdit limited(3, "#");
  QTest::keyClicks(&limited, "abc");
  limited.setCursorPosition(1);
  QTest::keyClicks(&limited, "X");  // full: replaces the character after the caret
  EXPECT_EQ(limited.text(), "aXc");
  limited.setCursorPosition(3);
  QTest::keyClicks(&limited, "Y");  // nothing after the caret
  EXPECT_EQ(limited.text(), "aXc");
  // setText first removes the invalid characters and then keeps the allowed length: "1#2345" gives
  // "12".
  limited.setText("1#2345");
  EXPECT_EQ(limited.text(), "12");  // first 3 characters, invalid ones removed
  // Changing the invalid set filters the existing text at once.
  limited.SetInvalidChars("2");
  EXPECT_EQ(limited.text(), "1");
}

TEST(PathEditTest, ElidesInTheMiddleAndKeepsTheFullPath) {
  CPathEdit edit;
  // The edit is sized to 30 'x' widths and shown, so it has a real width to elide against. The
  // shown text loses its middle to U+2026, while GetPath and the tooltip keep the full path.
  edit.resize(edit.fontMetrics().horizontalAdvance("x") * 30, edit.sizeHint().height());
  edit.show();
  const QString path = "/home/user/music/a very long folder name/another long folder/final name.ac3";
  edit.SetPath(path);
  EXPECT_EQ(edit.GetPath(), path);
  EXPECT_EQ(edit.toolTip(), path);
  EXPECT_NE(edit.text(), path);
  EXPECT_TRUE(edit.text().contains(QChar(0x2026)));
  EXPECT_TRUE(edit.text().startsWith("/home"));
  EXPECT_TRUE(edit.text().endsWith(".ac3"));
  EXPECT_LT(edit.fontMetrics().horizontalAdvance(edit.text()), edit.width());
  // Wide enough: the whole path.
  edit.resize(edit.fontMetrics().horizontalAdvance(path) + 100, edit.height());
  EXPECT_EQ(edit.text(), path);
  EXPECT_TRUE(edit.isReadOnly());
}

// SetTargetPath works on both a CPathEdit and a plain QLineEdit, and leaves a plain edit's caret
// one place before the end. ReplaceExtension swaps the extension on either kind, and TargetPath
// reads the full path back.
TEST(TargetEditTest, PathGoesToPathEditsAndPlainEdits) {
  CPathEdit pathEdit;
  QLineEdit plain;
  SetTargetPath(&pathEdit, "/a/movie.wav");
  SetTargetPath(&plain, "/a/movie.wav");
  EXPECT_EQ(pathEdit.GetPath(), "/a/movie.wav");
  EXPECT_EQ(plain.cursorPosition(), plain.text().size() - 1);
  ReplaceExtension(&pathEdit, "mp3");
  ReplaceExtension(&plain, "wma");
  EXPECT_EQ(TargetPath(&pathEdit), "/a/movie.mp3");
  EXPECT_EQ(TargetPath(&plain), "/a/movie.wma");
}

// Builds the gain group into a window and shows it. Pair(i) gives the slider and edit for index i,
// with kMaster and kVoice used as indexes.
class GainGroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<QWidget>();
    box_ = group_.Build(window_.get());
    window_->show();
  }
  CNumericEdit* Edit(int i) { return group_.Pair(i)->Edit(); }
  QSlider* Slider(int i) { return group_.Pair(i)->Slider(); }
  std::unique_ptr<QWidget> window_;
  CGainSliderGroup group_;
  QWidget* box_ = nullptr;
};

TEST_F(GainGroupTest, TypedValueMovesTheSliderWithoutRewritingTheEdit) {
  CNumericEdit* edit = Edit(CGainSliderGroup::kMaster);
  EXPECT_EQ(edit->text(), "0.0000");
  edit->selectAll();
  QTest::keyClicks(edit, "25");
  EXPECT_EQ(edit->text(), "25");
  // A slider value of 200 for +20.0 dB shows the slider counts tenths of a dB. The typed 25 is
  // above 20, so the slider and GetDb stop at 20 while the edit keeps "25".
  EXPECT_EQ(Slider(CGainSliderGroup::kMaster)->value(), 200);  // +20.0 dB at the top
  EXPECT_FLOAT_EQ(group_.Pair(CGainSliderGroup::kMaster)->GetDb(), 20.0f);
  edit->selectAll();  // typed over the selection the sign stays
  QTest::keyClicks(edit, "-6");
  EXPECT_EQ(edit->text(), "-6");
  EXPECT_EQ(group_.Pair(CGainSliderGroup::kMaster)->GetTenths(), -60);
  edit->clear();  // a typed sign toggles the sign of the text, it does not replace it
  QTest::keyClicks(edit, "-3.57");
  // GetTenths truncates: -3.57 gives -35, not -36.
  EXPECT_EQ(group_.Pair(CGainSliderGroup::kMaster)->GetTenths(), -35);  // truncated
  EXPECT_EQ(edit->text(), "-3.57");
  // Moving the slider rewrites the edit.
  QTest::keyClick(Slider(CGainSliderGroup::kMaster), Qt::Key_Up);
  // One step up from -35 tenths is -34, and the slider then rewrites the edit with four decimals.
  EXPECT_EQ(edit->text(), "-3.4000");
}

TEST_F(GainGroupTest, SettersClampAndGetValuesFollowsTheGroupSwitch) {
  // The four arguments go to the pairs in index order. -250 tenths is clamped to -200, shown as
  // "-20.0000".
  group_.SetTenths(35, -250, 7, 0);
  EXPECT_EQ(Edit(CGainSliderGroup::kMaster)->text(), "3.5000");
  EXPECT_EQ(Edit(CGainSliderGroup::kVoice)->text(), "-20.0000");
  // SetDb keeps tenths truncated toward zero and clamped: 1.25 gives 12, -0.05 gives 0, 30.0 gives
  // 200 and -1.99 gives -19. db[3] then reads back -1.9, the truncated value.
  group_.SetDb(1.25, -0.05, 30.0, -1.99);
  GainValues values;
  group_.GetValues(&values);
  EXPECT_EQ(values.tenths, (std::array<int32_t, 4>{12, 0, 200, -19}));
  EXPECT_FLOAT_EQ(values.db[3], -1.9f);
  // Once the group is disabled, GetValues reports zeros in both arrays and the sliders are
  // disabled.
  group_.Enable(false);
  group_.GetValues(&values);
  EXPECT_EQ(values.tenths, (std::array<int32_t, 4>{}));
  EXPECT_EQ(values.db, (std::array<float, 4>{}));
  EXPECT_FALSE(Slider(CGainSliderGroup::kMaster)->isEnabled());
}

TEST_F(GainGroupTest, EnableRulesFollowChannelsAndNormalisation) {
  // Each row sets the channel mask and both normalise switches, then expects the enabled state of
  // sliders 0 to 3. Normalising the voice disables the voice pair even when the centre is present,
  // and normalising the master disables the master pair. The voice edit follows its slider.
  const struct {
    int mask;
    bool voiceNormalise, normaliseMaster;
    bool master, voice, surround, lfe;
  } cases[] = {
      {0x3F, false, false, true, true, true, true},
      {0x03, false, false, true, false, false, false},  // stereo
      {0x07, true, false, true, false, false, false},   // centre, but voice normalised
      {0x2B, false, true, false, false, true, true},    // no centre, master normalised
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    group_.SetChannelMask(c.mask);
    group_.SetVoiceNormalise(c.voiceNormalise);
    group_.SetNormaliseMaster(c.normaliseMaster);
    EXPECT_EQ(Slider(0)->isEnabled(), c.master);
    EXPECT_EQ(Slider(1)->isEnabled(), c.voice);
    EXPECT_EQ(Slider(2)->isEnabled(), c.surround);
    EXPECT_EQ(Slider(3)->isEnabled(), c.lfe);
    EXPECT_EQ(Edit(1)->isEnabled(), c.voice);
  }
  // Design ids are the object names.
  EXPECT_EQ(box_->findChild<QSlider*>(ControlName(kIdGainSlider[CGainSliderGroup::kVoice])),
            Slider(CGainSliderGroup::kVoice));
  // The group supplies the texts: scale label 0 reads "20 dB" and the master caption reads
  // "Master".
  EXPECT_EQ(box_->findChild<QLabel*>(ControlName(kIdGainScale[0]))->text(), "20 dB");
  EXPECT_EQ(box_->findChild<QLabel*>(ControlName(kIdGainCaption[CGainSliderGroup::kMaster]))->text(), "Master");
}

}  // namespace
}  // namespace fx::gui
