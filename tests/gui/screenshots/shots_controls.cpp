// Screenshots of the control kit: one dialog with every control holding
// realistic values, and the channel-choosing file dialog on a stereo WAV file.
#include "shots.h"

#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QFileSystemModel>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <vector>

#include "ferrox/gui/color_label.h"
#include "ferrox/gui/edits.h"
#include "ferrox/gui/file_dialogs.h"
#include "ferrox/gui/gain_sliders.h"
#include "ferrox/gui/meters.h"
#include "ferrox/gui/paths.h"
#include "ferrox/parlex.h"
#include "ferrox/wavfile.h"

namespace {

using namespace fx::gui;

// Every caption goes through _LaGetStr, so the kit is drawn in whatever language the renderer has
// set.
QString T(const char* text) { return QString::fromUtf8(_LaGetStr(text)); }

// A meter that has fallen to rest, then shows `peaks` held above `levels`.
void ShowLevels(CLevelMeter* meter, const std::vector<int32_t>& peaks, const std::vector<int32_t>& levels) {
  // FalloffTick is called until it returns false, so nothing left from earlier levels shows. Peaks
  // are set first and levels second, each over channels 0 to size - 1.
  while (meter->FalloffTick()) {
  }
  meter->SetLevels(peaks.data(), 0, static_cast<int>(peaks.size()));
  meter->SetLevels(levels.data(), 0, static_cast<int>(levels.size()));
}

// The grid puts the edits at row 0 column 0 and the sliders at column 1 across rows 0 and 1. The
// preview goes at row 1 column 0, and the meter panel across both columns of row 2.
QWidget* MakeKit() {
  auto* dialog = new QDialog;
  dialog->setWindowTitle(T("Ferrox Pro"));
  auto* grid = new QGridLayout(dialog);

  // Edits.
  auto* edits = new QGroupBox(T("Decoder"), dialog);
  auto* form = new QFormLayout(edits);
  auto* gain = new CNumericEdit(9, 4, edits);
  ShowNumber(gain, 4, -3.5);
  auto* coefficient = new CNumericEdit(1, 4, edits);
  coefficient->setText("0.70710678");
  auto* delay = new CNumericEdit(4, 0, edits);
  ShowInteger(delay, 40);
  auto* silence = new CNumericEdit(4, 2, edits);
  silence->setText("1.25");
  auto* prefix = new CFilteredEdit(0, "\\/:*?\"<>|", edits);
  prefix->setText("concert_2024");
  auto* path = new CPathEdit(edits);
  // The path is longer than the field, so the shot shows how the edit lays out a path that
  // overflows it.
  path->SetPath("/home/user/Music/Concerts/2024 Summer Festival/Main stage/Opening night.ac3");
  form->addRow(T("Master"), gain);
  form->addRow(T("Left channel"), coefficient);
  form->addRow(T("Front"), delay);
  form->addRow(T("At start"), silence);
  form->addRow(T("Demux AC3"), prefix);
  form->addRow(T("Output file"), path);
  grid->addWidget(edits, 0, 0);

  // Gain sliders.
  auto* gainBox = new QGroupBox(T("Mixer settings"), dialog);
  auto* gainLayout = new QVBoxLayout(gainBox);
  auto* group = new CGainSliderGroup(gainBox);
  gainLayout->addWidget(group->Build(gainBox));
  group->SetChannelMask(0x1F);  // 5.0: no LFE
  group->SetTenths(-35, 20, -60, 0);
  // The slider group spans rows 0 and 1 of column 1, beside both the edits and the preview.
  grid->addWidget(gainBox, 0, 1, 2, 1);

  // Level meters and labels.
  auto* preview = new QGroupBox(T("Audio preview"), dialog);
  auto* previewLayout = new QHBoxLayout(preview);
  auto* output = new CLevelMeter(preview);
  output->SetChannels(2, 20);
  output->SetZones(80, 90, 100);
  output->SetShowMarks(true);
  output->SetShowPeakLine(false);
  // The peaks are all 0, so this meter shows only the two levels, with marks and without a peak
  // line.
  ShowLevels(output, {0, 0}, {72, 94});
  auto* input = new CLevelMeter(preview);
  input->SetChannels(6, 20);
  input->SetZones(80, 90, 100);
  input->SetShowMarks(true);
  // Six channels, each with a peak held above its level.
  ShowLevels(input, {88, 97, 75, 60, 58, 45}, {70, 86, 52, 41, 37, 20});
  auto* horizontal = new CLevelMeter(preview);
  horizontal->SetOrientation(Qt::Horizontal);
  horizontal->SetChannels(2, 30);
  ShowLevels(horizontal, {91, 78}, {64, 55});
  // The stretch factors are 1 for this meter and 3 for the input meter and for the label column
  // added below.
  previewLayout->addWidget(output, 1);
  previewLayout->addWidget(input, 3);
  auto* labels = new QVBoxLayout;
  auto* framesCaption = new CColorLabel(T("Frames / Errors:"), preview);
  framesCaption->SetStyle(kLabelRight);
  auto* frames = new CColorLabel("117188 / 2", preview);
  frames->SetFont("Tahoma", 13, QColor(195, 0, 0), kLabelBold | kLabelCentred);
  frames->SetBackground(Qt::white);
  std::string duration;
  FormatDuration(duration, 3725);
  auto* length = new CColorLabel(QString::fromStdString(duration), preview);
  length->SetFont("Tahoma", 13, QColor(0, 128, 0), kLabelItalic | kLabelCentred);
  auto* disabled = new CColorLabel(T("Stereo"), preview);
  // The label is disabled, so the shot also shows the disabled look.
  disabled->Enable(false);
  labels->addWidget(framesCaption);
  labels->addWidget(frames);
  labels->addWidget(length);
  labels->addWidget(disabled);
  labels->addWidget(horizontal, 1);
  previewLayout->addLayout(labels, 3);
  grid->addWidget(preview, 1, 0);

  // Meter panel of the analysis.
  auto* overview = new QGroupBox(T("Overview"), dialog);
  auto* overviewLayout = new QVBoxLayout(overview);
  auto* panel = new CMeterPanel(overview);
  panel->Caption(0)->setText(T("Levels at max peak"));
  panel->Caption(1)->setText(T("RMS by Channels"));
  panel->Caption(2)->setText(T("dB"));
  panel->SetRange(900);
  // The mask is 0x9F: bits 0x01 to 0x10 plus 0x80, with 0x20 left out.
  panel->SetMask(0x01 | 0x02 | 0x04 | 0x08 | 0x10 | 0x80);  // 3/2 without LFE
  // L, C, R, Rs, Ls, LFE, M: (typical level, upper level).
  panel->SetValues({{{-182, -121}, {-165, -98}, {-190, -118}, {-274, -205}, {-268, -199}, {-900, -900}, {-151, -88}}});
  overviewLayout->addWidget(panel);
  grid->addWidget(overview, 2, 0, 1, 2);
  grid->setRowStretch(1, 1);
  grid->setRowStretch(2, 1);
  // The dialog is never smaller than 880 by 760, even when its size hint is smaller.
  dialog->resize(dialog->sizeHint().expandedTo(QSize(880, 760)));
  return dialog;
}

// A folder with a few WAV files for the channel dialog, removed at exit.
QString SampleFolder() {
  // The folder is static, so it lasts until program exit. made makes sure the files are written
  // once, although MakeChannelDialog calls SampleFolder twice.
  static QTemporaryDir dir;
  static bool made = false;
  if (!made && dir.isValid()) {
    made = true;
    for (const auto& [name, channels] : std::vector<std::pair<const char*, int>>{
             {"Opening night.wav", 2}, {"Interview.wav", 1}, {"Surround mix.wav", 6}}) {
      WAVEFORMATEX format{};
      format.wFormatTag = FX_WAVE_FORMAT_PCM;
      format.nChannels = static_cast<uint16_t>(channels);
      format.nSamplesPerSec = 48000;
      format.wBitsPerSample = 16;
      // Each sample takes 2 bytes per channel, so stereo gives 4 bytes per frame and 48000 * 4 =
      // 192000 bytes a second.
      format.nBlockAlign = static_cast<uint16_t>(2 * channels);
      format.nAvgBytesPerSec = 48000 * format.nBlockAlign;
      FILE* file = std::fopen(dir.filePath(name).toLocal8Bit().constData(), "w+b");
      // A file that cannot be created is skipped, and the other samples are still written.
      if (file == nullptr) continue;
      fx::wavfile::WriteWavHeader(&format, file);
      // 4800 frames of zeros per channel is 0.1 s at 48000 Hz. fwrite writes them as 2-byte
      // elements.
      std::vector<int16_t> silence(4800 * channels);
      std::fwrite(silence.data(), 2, silence.size(), file);
      // FinishWavHeader runs after the data is written and before fclose.
      fx::wavfile::FinishWavHeader(&format, file);
      std::fclose(file);
    }
  }
  return dir.path();
}

QWidget* MakeChannelDialog() {
  auto* dialog = new CXFileDialog(nullptr, true, kRuleMonoOrChannel, 2, false);
  dialog->setNameFilter(T("Files containing AC3 stream") + " (*.ac3 *.wav)");
  // The loop ends at the model's first directoryLoaded or after 3 seconds, whichever comes first,
  // so the list is filled before a file is selected. With no model found, only the timer ends it.
  QEventLoop loop;
  if (auto* model = dialog->findChild<QFileSystemModel*>()) {
    QObject::connect(model, &QFileSystemModel::directoryLoaded, &loop, &QEventLoop::quit);
  }
  QTimer::singleShot(3000, &loop, &QEventLoop::quit);
  dialog->setDirectory(SampleFolder());
  loop.exec();
  // The stereo file is selected, the one of the three samples that has two channels.
  dialog->selectFile(SampleFolder() + "/Opening night.wav");
  dialog->resize(980, 520);
  return dialog;
}

FX_SHOT("controls-kit", MakeKit);
FX_SHOT("controls-channel-dialog", MakeChannelDialog);

}  // namespace
