// The Decoder page: matrix coefficients, delays, silences and dynamic range.
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ferrox/gui/control_ids.h"
#include "ferrox/gui/convert_pages.h"
#include "ferrox/gui/dynamic_range_box.h"
#include "ferrox/gui/edits.h"

namespace fx::gui {
namespace {

// Row captions shared by the left and right channel groups; their order is the index i that Read
// and Write use for left_ and right_, so both must keep these six positions in this order.
constexpr const char* kPositions[6] = {"Left", "Center", "Right", "Left surround", "Right surround", "LFE"};

// A group of captioned number edits, one per row.
QGroupBox* EditGroup(const char* title, const char* const* captions, const int* ids, int count, int maxWhole,
                     int maxDecimals, CNumericEdit** edits, QWidget* parent) {
  // The group is parented to parent and owns its grid, labels and edits; ids and edits must each
  // hold count entries, and edits[i] receives the edit for captions[i].
  auto* group = new QGroupBox(title, parent);
  auto* grid = new QGridLayout(group);
  for (int i = 0; i < count; ++i) {
    auto* edit = new CNumericEdit(9, 4, group);
    SetControlId(edit, ids[i]);
    ClearNumberEdit(edit, maxWhole, maxDecimals);
    // Sized to fit the widest text "-00000.000" plus a 16-pixel margin, so every edit in every
    // group gets the same width.
    edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance("-00000.000") + 16);
    grid->addWidget(new QLabel(captions[i], group), i, 0);
    grid->addWidget(edit, i, 1);
    edits[i] = edit;
  }
  // The empty row after the last edit takes all spare height, keeping the edits packed at the top
  // of the group.
  grid->setRowStretch(count, 1);
  return group;
}

}  // namespace

DecoderMatrixPage::DecoderMatrixPage(QWidget* parent) : QWidget(parent) {
  SetControlId(this, kIdDecoderPage);
  static constexpr const char* kDelays[3] = {"Front", "Surround", "LFE"};
  static constexpr const char* kSilences[2] = {"At start", "After end"};
  // Both channel groups pass maxWhole 1 and maxDecimals 4 to ClearNumberEdit; delays pass 4 and 0,
  // silences 4 and 2.
  auto* left = EditGroup("Left channel", kPositions, kIdDecoderLeft, 6, 1, 4, left_.data(), this);
  auto* right = EditGroup("Right channel", kPositions, kIdDecoderRight, 6, 1, 4, right_.data(), this);
  auto* delays = EditGroup("Delay (ms)", kDelays, kIdDecoderDelays, 3, 4, 0, delays_.data(), this);
  auto* silences = EditGroup("Silence (s)", kSilences, kIdDecoderSilences, 2, 4, 2, silences_.data(), this);
  // Write fills the silences but never changes their enabled state, so they stay disabled for the
  // page's life.
  for (CNumericEdit* edit : silences_) edit->setEnabled(false);  // never edited in this dialog
  auto* side = new QVBoxLayout;
  side->addWidget(delays);
  side->addWidget(silences);
  auto* matrix = new QHBoxLayout;
  matrix->addWidget(left);
  matrix->addWidget(right);
  matrix->addLayout(side);
  dynamicRange_ = new DynamicRangeBox(this);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(matrix, 1);
  layout->addWidget(dynamicRange_);
}

DecoderPage DecoderMatrixPage::Read() const {
  DecoderPage page;
  for (int i = 0; i < 6; ++i) {
    page.left[i] = left_[i]->text().toStdString();
    page.right[i] = right_[i]->text().toStdString();
  }
  for (int i = 0; i < 3; ++i) page.delays[i] = delays_[i]->text().toStdString();
  for (int i = 0; i < 2; ++i) page.silences[i] = silences_[i]->text().toStdString();
  // Write sets every matrix and delay edit from page.editable, so the first left edit stands for
  // all of them when read back.
  page.editable = left_[0]->isEnabled();
  page.dynamicRange = dynamicRange_->Values();
  return page;
}

void DecoderMatrixPage::Write(const DecoderPage& page) {
  for (int i = 0; i < 6; ++i) {
    left_[i]->setText(QString::fromStdString(page.left[i]));
    right_[i]->setText(QString::fromStdString(page.right[i]));
    left_[i]->setEnabled(page.editable);
    right_[i]->setEnabled(page.editable);
  }
  for (int i = 0; i < 3; ++i) {
    delays_[i]->setText(QString::fromStdString(page.delays[i]));
    delays_[i]->setEnabled(page.editable);
  }
  // Only the text is written here; unlike the other edits, the silences keep the disabled state
  // set in the constructor.
  for (int i = 0; i < 2; ++i) silences_[i]->setText(QString::fromStdString(page.silences[i]));
  dynamicRange_->SetValues(page.dynamicRange);
}

}  // namespace fx::gui
