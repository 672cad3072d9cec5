/*
 * A "Track:" label with a drop-down of a source's tracks, hidden unless it holds at least two
 * lines. SetTracks refills the list without emitting signals; only a user's choice emits
 * trackChosen with the row index, and Current reads the row back, never below 0.
 */
#include "ferrox/gui/track_chooser.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

#include "ferrox/gui/control_ids.h"

namespace fx::gui {

CTrackChooser::CTrackChooser(int id, QWidget* parent) : QWidget(parent), box_(new QComboBox(this)) {
  SetControlId(this, id);
  box_->setObjectName(objectName() + QStringLiteral("Box"));
  box_->setProperty("parlexSkip", true);  // the lines are the file's own data
  box_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  box_->setMinimumContentsLength(24);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new QLabel("Track:", this));
  layout->addWidget(box_, 1);
  // activated fires only on a user's pick, not when setCurrentIndex is called, so a refill never
  // reports a choice.
  connect(box_, &QComboBox::activated, this, [this](int index) { emit trackChosen(index); });
  setVisible(false);
}

void CTrackChooser::SetTracks(const QStringList& lines, int current) {
  // Blocks the signals that clear, addItems and setCurrentIndex would send while the list is
  // rebuilt.
  const QSignalBlocker blocker(box_);
  box_->clear();
  box_->addItems(lines);
  for (int i = 0; i < lines.size(); ++i) box_->setItemData(i, lines[i], Qt::ToolTipRole);
  // `current` is clamped into the list: 5 with three lines selects row 2, and an empty list
  // selects nothing (-1).
  box_->setCurrentIndex(lines.isEmpty() ? -1 : std::clamp(current, 0, static_cast<int>(lines.size()) - 1));
  setVisible(lines.size() > 1);
}

// With no selection (-1) this reports track 0.
int CTrackChooser::Current() const { return std::max(0, box_->currentIndex()); }

}  // namespace fx::gui
