// Screenshots of the workbench dialogs: Demux with the sample stream chosen,
// and Create AC-3 on both pages in each source type (mode 3/2 with LFE).
#include "shots.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTabWidget>

#include <string>

#include "ferrox/gui/control_ids.h"
#include "ferrox/gui/create_dialog.h"
#include "ferrox/gui/create_sources_page.h"
#include "ferrox/gui/demux_dialog.h"
#include "ferrox/test/media.h"

namespace {

using namespace fx::gui;

QWidget* MakeDemux() {
  auto* dialog = new DemuxDialog(nullptr, nullptr);
  // The sample stream is chosen as the source, and /tmp as the output folder.
  dialog->SourceChosen(QStringLiteral(FX_SAMPLE_AC3));
  dialog->FolderChosen(QStringLiteral("/tmp"));
  return dialog;
}

// A DVD VOB with two AC-3 tracks, the second one chosen.
QWidget* MakeDemuxTracks() {
  // The folder and the VOB are static, so they are built once and kept for the program's run.
  static const fx::test::TempFolder folder("shots-demux");
  static const std::string vob = fx::test::MakeTwoAc3Vob(folder.Path(), 1.0);
  // An empty path means the VOB could not be made. The null return then counts as a failure in the
  // renderer.
  if (vob.empty()) return nullptr;
  auto* dialog = new DemuxDialog(nullptr, nullptr);
  dialog->SourceChosen(QString::fromStdString(vob));
  dialog->TrackChosen(1);
  // The track's combo box, named after the control plus "Box", is set to match when it exists.
  // Otherwise only TrackChosen(1) applies.
  if (auto* box = dialog->findChild<QComboBox*>(ControlName(kIdDemuxTrack) + "Box")) box->setCurrentIndex(1);
  dialog->FolderChosen(QStringLiteral("/tmp"));
  return dialog;
}

// Every create shot uses mode index 4 and ticks the source check box at label index 5. Only the
// source type and the tab page vary.
QWidget* MakeCreate(int type, int page) {
  auto* dialog = new CreateDialog;
  dialog->findChild<QComboBox*>(ControlName(kIdCreateMode))->setCurrentIndex(4);
  dialog->SourcesPage()->findChild<QComboBox*>(ControlName(kIdSourcesType))->setCurrentIndex(type);
  dialog->SourcesPage()->findChild<QCheckBox*>(ControlName(kIdSourceLabels[5]))->setChecked(true);
  dialog->OutputChosen(QStringLiteral("/tmp/film"));
  dialog->Tabs()->setCurrentIndex(page);
  return dialog;
}

FX_SHOT("demux", MakeDemux);
FX_SHOT("demux-tracks", MakeDemuxTracks);
// These eight shots cover four source types, 0 to 3, each on page 0 and page 1.
FX_SHOT("create-demuxed-sources", [] { return MakeCreate(0, 0); });
FX_SHOT("create-mono-sources", [] { return MakeCreate(1, 0); });
FX_SHOT("create-stereo-sources", [] { return MakeCreate(2, 0); });
FX_SHOT("create-mixed-sources", [] { return MakeCreate(3, 0); });
FX_SHOT("create-demuxed-preprocess", [] { return MakeCreate(0, 1); });
FX_SHOT("create-mono-preprocess", [] { return MakeCreate(1, 1); });
FX_SHOT("create-stereo-preprocess", [] { return MakeCreate(2, 1); });
FX_SHOT("create-mixed-preprocess", [] { return MakeCreate(3, 1); });

}  // namespace
