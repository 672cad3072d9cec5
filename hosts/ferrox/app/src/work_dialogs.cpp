// The work dialogs the main menu opens, one line each:
//   {kIdMenuDemux, [](QWidget* parent, AppContext& c, const QString& path) { ... }},
#include "ferrox/gui/application.h"
#include "ferrox/gui/convert_dialog.h"
#include "ferrox/gui/create_dialog.h"
#include "ferrox/gui/demux_dialog.h"
#include "ferrox/gui/main_menu.h"
#include "ferrox/gui/preview_dialog.h"

namespace fx::gui {

namespace {

// Preview (1203) of the Decode/Convert dialog: the player with the dialog's
// source and mix; "Copy values to decoder settings" gives the gains and the
// dynamic range choice back.
void RunPreview(ConvertDialog& dialog) {
  PreviewInput input;
  input.source = dialog.SourcePath().toStdString();
  input.summary = dialog.Source();
  input.track = dialog.TrackParam();
  input.page = dialog.DecoderValues();
  input.mixer = dialog.MixerValues();
  if (const workbench::AnalysisData* analysis = dialog.Analysis()) input.analysis = *analysis;
  CPreviewDialog preview(
      std::move(input),
      [&dialog](const GainValues& gains, const DynamicRange& range) {
        dialog.TakeGains(gains);
        dialog.TakeDynamicRange(range);
      },
      &dialog);
  preview.exec();
}

void RunConvert(QWidget* parent, AppContext& context, const QString& path) {
  ConvertDialog::SetPreviewHook(RunPreview);
  ConvertDialog dialog(context.modules, parent);
  dialog.RememberIn(&context.settings, context.store);
  if (!path.isEmpty()) dialog.OpenSource(path);
  dialog.exec();
}

void RunDemux(QWidget* parent, AppContext& context, const QString& path) {
  DemuxDialog dialog(&context.settings, context.store, parent);
  if (!path.isEmpty()) dialog.SourceChosen(path);
  dialog.exec();
}

}  // namespace

const std::vector<WorkDialog>& WorkDialogs() {
  static const std::vector<WorkDialog> dialogs = {
      {kIdMenuConvert, RunConvert},
      {kIdMenuDemux, RunDemux},
      {kIdMenuCreate, [](QWidget* parent, AppContext&, const QString&) { CreateDialog(parent).exec(); }},
  };
  return dialogs;
}

}  // namespace fx::gui
