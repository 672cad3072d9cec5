// The work dialogs the main menu opens, one line each:
//   {kIdMenuDemux, [](AppContext& c, const QString& path) -> QDialog* { ... }},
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
  preview.setWindowModality(Qt::WindowModal);  // over its Convert window only
  preview.exec();
}

QDialog* MakeConvert(AppContext& context, const QString& path) {
  ConvertDialog::SetPreviewHook(RunPreview);
  auto* dialog = new ConvertDialog(context.modules);
  dialog->RememberIn(&context.settings, context.store);
  if (!path.isEmpty()) dialog->OpenSource(path);
  return dialog;
}

QDialog* MakeDemux(AppContext& context, const QString& path) {
  auto* dialog = new DemuxDialog(&context.settings, context.store);
  if (!path.isEmpty()) dialog->SourceChosen(path);
  return dialog;
}

}  // namespace

const std::vector<WorkDialog>& WorkDialogs() {
  static const std::vector<WorkDialog> dialogs = {
      {kIdMenuConvert, MakeConvert},
      {kIdMenuDemux, MakeDemux},
      {kIdMenuCreate, [](AppContext&, const QString&) -> QDialog* { return new CreateDialog; }},
  };
  return dialogs;
}

}  // namespace fx::gui
