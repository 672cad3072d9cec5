// The channel-choosing file dialog and the folder dialog on real files: WAV
// files written with the suite's WAV writer and an AC-3 stream from
// libavcodec's encoder.
#include "ferrox/gui/edits.h"
#include "ferrox/gui/file_dialogs.h"

#include "ferrox/gui/control_ids.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "wait.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "ac3_test_util.h"
#include "ferrox/wavfile.h"

namespace fx::gui {
namespace {

namespace fs = std::filesystem;

// Writes a 16-bit PCM WAV at 48000 Hz with 480 frames of constant samples. A frame takes 2 bytes
// per channel, so six channels give 12 bytes per frame and 576000 bytes per second. A failing
// ASSERT here returns from WriteWav only, not from the test.
void WriteWav(const fs::path& path, int channels) {
  WAVEFORMATEX format{};
  format.wFormatTag = FX_WAVE_FORMAT_PCM;
  format.nChannels = static_cast<uint16_t>(channels);
  format.nSamplesPerSec = 48000;
  format.wBitsPerSample = 16;
  format.nBlockAlign = static_cast<uint16_t>(channels * 2);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  FILE* file = std::fopen(path.c_str(), "w+b");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(wavfile::WriteWavHeader(&format, file));
  std::vector<int16_t> samples(480 * channels, 1000);
  std::fwrite(samples.data(), 2, samples.size(), file);
  wavfile::FinishWavHeader(&format, file);
  std::fclose(file);
}

class FileDialogTest : public ::testing::Test {
 protected:
  // The files are built once for the whole suite, in a folder named with the process id.
  // broken.wav starts like a RIFF/WAVE file but holds nothing usable, and noise.ac3 is 4096 'x'
  // bytes.
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("fx_gui_dialogs_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    WriteWav(dir_ / "mono.wav", 1);
    WriteWav(dir_ / "stereo.wav", 2);
    WriteWav(dir_ / "six.wav", 6);
    // Two names that differ only in case, for the demuxed-only rule, which matches the exact case
    // only.
    WriteWav(dir_ / "take[left].wav", 2);
    WriteWav(dir_ / "take[LEFT].wav", 2);
    std::ofstream(dir_ / "broken.wav") << "RIFF....WAVEfmt nothing useful here";
    ac3::test::EncodeRequest request;
    request.acmod = 7;
    request.lfeon = 1;
    request.seconds = 0.2;
    ac3::test::WriteFile((dir_ / "movie.ac3").string(), ac3::test::Encode(request));
    std::ofstream(dir_ / "noise.ac3") << std::string(4096, 'x');
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static QString Path(const char* name) { return QString::fromStdString((dir_ / name).string()); }
  static fs::path dir_;
};

fs::path FileDialogTest::dir_;

// Each row gives the rule, the demuxed-only flag, the default choice, the file, and the expected
// OK, box state, item count and Choice(). Choice() counts from 1 for stereo items. With rule 1 and
// stereo, default 0 gives 1 (Left) and default 2 gives 3 (Mux), while a default of 7, beyond the
// three items, gives -1. Mono gives 0.
TEST_F(FileDialogTest, ChannelRules) {
  const struct {
    int rule;
    bool demuxedOnly;
    int defaultChoice;
    const char* file;
    bool ok;
    bool boxEnabled;
    int items;
    int choice;
  } cases[] = {
      {0, false, 0, "mono.wav", true, true, 1, 0},
      {0, false, 0, "stereo.wav", false, false, 0, -1},
      {0, false, 0, "six.wav", true, false, 0, -1},
      {1, false, 0, "mono.wav", true, true, 1, 0},
      {1, false, 2, "stereo.wav", true, true, 3, 3},  // Mux
      {1, false, 0, "stereo.wav", true, true, 3, 1},  // Left
      {1, false, 0, "six.wav", true, true, 0, -1},    // OK, but nothing to choose
      {2, false, 1, "stereo.wav", true, true, 2, 2},  // Right
      {2, false, 0, "mono.wav", false, false, 0, -1},
      {2, false, 0, "six.wav", false, false, 0, -1},
      {3, false, 0, "stereo.wav", true, true, 1, 0},
      {3, false, 0, "mono.wav", false, false, 0, -1},
      {1, false, 0, "broken.wav", false, false, 0, -1},
      {1, false, 0, "movie.ac3", false, false, 0, -1},   // not a WAV header
      {4, false, 0, "movie.ac3", true, false, 0, -1},
      {4, false, 0, "noise.ac3", false, false, 0, -1},
      {4, false, 0, "stereo.wav", false, false, 0, -1},  // PCM is not AC-3
      {2, true, 0, "take[left].wav", true, true, 2, 1},
      {2, true, 0, "take[LEFT].wav", false, false, 0, -1},  // exact case only
      {2, true, 0, "stereo.wav", false, false, 0, -1},
      {1, false, 7, "stereo.wav", true, true, 3, -1},  // default beyond the items: no choice
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rule) + " " + c.file);
    CXFileDialog dialog(nullptr, true, c.rule, c.defaultChoice, c.demuxedOnly);
    // Before any selection, the channel box is empty and disabled and the label shows its fixed
    // text.
    EXPECT_FALSE(dialog.ChannelBox()->isEnabled());  // empty and disabled at start
    EXPECT_EQ(dialog.ChannelLabel()->text(), "Select channel:");
    // OnSelectionChanged is called directly, so the rules run without the dialog being shown.
    dialog.OnSelectionChanged(Path(c.file));
    EXPECT_EQ(dialog.OkAllowed(), c.ok);
    ASSERT_NE(dialog.OkButton(), nullptr);
    if (!c.ok) {
      EXPECT_FALSE(dialog.OkButton()->isEnabled());
    }
    EXPECT_EQ(dialog.ChannelBox()->isEnabled(), c.boxEnabled);
    EXPECT_EQ(dialog.ChannelBox()->count(), c.items);
    EXPECT_EQ(dialog.Choice(), c.choice);
  }
}

TEST_F(FileDialogTest, PickingAnItemRecomputesTheChoice) {
  CXFileDialog dialog(nullptr, true, kRuleMonoOrChannel, 0, false);
  dialog.OnSelectionChanged(Path("stereo.wav"));
  EXPECT_EQ(dialog.ChannelBox()->itemText(2), "Mix both channels");
  // Item 1 gives choice 2, and item 2 reads "Mix both channels". Choosing a mono file afterwards
  // rebuilds the list and resets the choice to 0.
  dialog.ChannelBox()->setCurrentIndex(1);
  EXPECT_EQ(dialog.Choice(), 2);
  // A mono file afterwards: the list and the choice follow it.
  dialog.OnSelectionChanged(Path("mono.wav"));
  EXPECT_EQ(dialog.ChannelBox()->itemText(0), "Mono");
  EXPECT_EQ(dialog.Choice(), 0);
  // The design ids are the object names, so both widgets can be found by them.
  EXPECT_EQ(dialog.findChild<QComboBox*>(ControlName(kIdFileChannelBox)), dialog.ChannelBox());
  EXPECT_EQ(dialog.findChild<QLabel*>(ControlName(kIdFileChannelLabel)), dialog.ChannelLabel());
}

TEST_F(FileDialogTest, SelectingInTheListAppliesTheRulesAndRefusesOk) {
  CXFileDialog dialog(nullptr, true, kRuleStereoOnly, 0, false);
  dialog.setDirectory(QString::fromStdString(dir_.string()));
  dialog.show();
  // On a shown dialog, selection reaches the rules through the dialog's own signals, so the checks
  // poll with WaitFor.
  dialog.selectFile(Path("stereo.wav"));
  ASSERT_TRUE(test::WaitFor([&] { return dialog.ChannelCount() == 2; }));
  ASSERT_TRUE(test::WaitFor([&] { return dialog.OkButton()->isEnabled(); }));
  dialog.selectFile(Path("mono.wav"));
  ASSERT_TRUE(test::WaitFor([&] { return dialog.ChannelCount() == 1; }));
  EXPECT_FALSE(dialog.OkButton()->isEnabled());
  // processEvents lets the dialog's own pending updates run; OK must stay disabled after them.
  QApplication::processEvents();
  EXPECT_FALSE(dialog.OkButton()->isEnabled());  // the dialog's own updates do not override it
  dialog.accept();                               // typed Enter: refused too
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(FileDialogTest, TypedFileNamesApplyTheRules) {
  CXFileDialog dialog(nullptr, true, kRuleMonoOrChannel, 0, false);
  dialog.setDirectory(QString::fromStdString(dir_.string()));
  dialog.show();
  // The name edit is found by its object name, so names can be typed as a user would.
  auto* nameEdit = dialog.findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(nameEdit, nullptr);
  nameEdit->setFocus();
  QTest::keyClicks(nameEdit, "six.wav");
  ASSERT_TRUE(test::WaitFor([&] { return dialog.ChannelCount() == 6; }));
  EXPECT_TRUE(dialog.OkAllowed());
  // Six channels under rule 1: OK is allowed but there is nothing to choose, as in the table.
  EXPECT_EQ(dialog.Choice(), -1);
  nameEdit->clear();
  QTest::keyClicks(nameEdit, "broken.wav");
  EXPECT_FALSE(dialog.OkAllowed());
  EXPECT_FALSE(dialog.OkButton()->isEnabled());
}

// Runs `answer` on the modal dialog once it is open.
void WhenModal(std::function<void(QWidget*)> answer) {
  QTimer::singleShot(0, [answer] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    answer(modal);
  });
}

TEST_F(FileDialogTest, ChooseWavFileFillsThePathEditAndReturnsTheChoice) {
  CPathEdit target;
  // The answer calls OnSelectionChanged itself, so the choice exists before accept(). Item 1 gives
  // choice 2, which ChooseWavFile returns.
  WhenModal([](QWidget* w) {
    auto* dialog = qobject_cast<CXFileDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(Path("stereo.wav"));
    dialog->OnSelectionChanged(Path("stereo.wav"));
    dialog->ChannelBox()->setCurrentIndex(1);  // Right
    dialog->accept();
  });
  EXPECT_EQ(ChooseWavFile(nullptr, &target, "WAV files (*.wav)", "wav", true, kRuleStereoChannel, 0, false), 2);
  EXPECT_EQ(target.GetPath(), Path("stereo.wav"));

  // Rejecting returns -1 and leaves the target path as it was.
  WhenModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
  EXPECT_EQ(ChooseWavFile(nullptr, &target, QString(), "wav", true, kRuleStereoChannel, 0, false), -1);
  EXPECT_EQ(target.GetPath(), Path("stereo.wav"));  // unchanged

  WhenModal([](QWidget* w) {
    auto* dialog = static_cast<CXFileDialog*>(w);
    dialog->selectFile(Path("movie.ac3"));
    dialog->OnSelectionChanged(Path("movie.ac3"));
    dialog->accept();
  });
  // Under the AC-3 rule, an accepted file returns 1.
  EXPECT_EQ(ChooseWavFile(nullptr, &target, QString(), "ac3", true, kRuleAc3, 0, false), 1);
  EXPECT_EQ(target.GetPath(), Path("movie.ac3"));
}

TEST_F(FileDialogTest, SaveDialogCompletesTheExtension) {
  const struct {
    const char* typed;
    const char* result;
  } cases[] = {{"movie.MP3", "movie.MP3"}, {"movie", "movie.mp3"}, {"movie.wav", "movie.wav.mp3"}};
  for (const auto& c : cases) {
    QLineEdit target;
    const QString typed = Path(c.typed);
    WhenModal([typed](QWidget* w) {
      auto* dialog = static_cast<QFileDialog*>(w);
      dialog->selectFile(typed);
      static_cast<QDialog*>(dialog)->accept();
    });
    EXPECT_TRUE(ChooseFile(nullptr, &target, "MP3 files (*.mp3)", "mp3", false));
    EXPECT_EQ(target.text(), Path(c.result));
    // As with SetTargetPath, the caret ends one place before the end.
    EXPECT_EQ(target.cursorPosition(), target.text().size() - 1);
  }
}

TEST_F(FileDialogTest, SaveDialogAsksBeforeOverwritingTheCompletedName) {
  std::ofstream(dir_ / "kept.mp3") << "precious";
  QLineEdit target;
  bool asked = false;
  WhenModal([&asked](QWidget* w) {
    auto* dialog = static_cast<QFileDialog*>(w);
    // The completed name "kept.mp3" exists, so accepting must ask first.
    dialog->selectFile(Path("kept"));  // becomes kept.mp3, which exists
    // Queued before accept() opens the question, so it runs inside that box's event loop. It
    // answers No and then queues a reject of the file dialog, so ChooseFile returns false and the
    // target stays empty.
    QTimer::singleShot(0, [&asked, dialog] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      asked = box != nullptr;
      if (box) box->button(QMessageBox::No)->click();
      QTimer::singleShot(0, dialog, [dialog] { dialog->reject(); });
    });
    static_cast<QDialog*>(dialog)->accept();
  });
  EXPECT_FALSE(ChooseFile(nullptr, &target, QString(), "mp3", false));
  EXPECT_TRUE(asked);
  EXPECT_TRUE(target.text().isEmpty());
}

// The folder dialog opens at the given folder with its own title. An accepted folder reaches the
// edit with a trailing "/", and a rejected dialog leaves the edit as it was.
TEST_F(FileDialogTest, ChooseFolderAddsTheSlash) {
  CPathEdit target;
  const QString folder = QString::fromStdString(dir_.string());
  WhenModal([folder](QWidget* w) {
    auto* dialog = qobject_cast<CFolderDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Select output folder");
    EXPECT_EQ(dialog->directory().absolutePath(), folder);  // starts at the default folder
    dialog->selectFile(folder);
    static_cast<QDialog*>(dialog)->accept();
  });
  EXPECT_TRUE(ChooseFolder(nullptr, &target, folder));
  EXPECT_EQ(target.GetPath(), folder + "/");

  WhenModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
  EXPECT_FALSE(ChooseFolder(nullptr, &target, "/"));
  EXPECT_EQ(target.GetPath(), folder + "/");
}

}  // namespace
}  // namespace fx::gui
