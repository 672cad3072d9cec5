// The ID tag page.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ferrox/gui/control_ids.h"
#include "ferrox/gui/convert_pages.h"

namespace fx::gui {

TagPage::TagPage(QWidget* parent) : QWidget(parent) {
  SetControlId(this, kIdTagPage);
  enable_ = new QCheckBox("Enable ID Tags", this);
  SetControlId(enable_, kIdTagEnable);
  // Each edit is parented to the page and tagged with its control id before the grid places it.
  auto edit = [this](int id) {
    auto* e = new QLineEdit(this);
    SetControlId(e, id);
    return e;
  };
  track_ = edit(kIdTagTrack);
  title_ = edit(kIdTagTitle);
  artist_ = edit(kIdTagArtist);
  album_ = edit(kIdTagAlbum);
  comment_ = edit(kIdTagComment);
  year_ = edit(kIdTagYear);
  // The track and year edits are limited to the width of seven digits plus 16 pixels.
  track_->setMaximumWidth(track_->fontMetrics().horizontalAdvance("0000000") + 16);
  year_->setMaximumWidth(year_->fontMetrics().horizontalAdvance("0000000") + 16);
  genre_ = new QComboBox(this);
  SetControlId(genre_, kIdTagGenre);
  genre_->setProperty("parlexSkip", true);  // genre names are not translated
  for (const std::string& name : GenreItems()) genre_->addItem(QString::fromStdString(name));
  // Item 0 is the empty entry from GenreItems, so an untouched combo reads as genreItem 0, not a
  // genre.
  genre_->setCurrentIndex(0);
  genre_->setMaxVisibleItems(20);
  v1_ = new QCheckBox("ID v.1.x", this);
  SetControlId(v1_, kIdTagV1);
  v2_ = new QCheckBox("ID v.2.x", this);
  SetControlId(v2_, kIdTagV2);
  auto* note = new QLabel("MP3, WMA and Ogg files can contain ID tags", this);
  SetControlId(note, kIdTagNote);
  note->setWordWrap(true);

  auto* grid = new QGridLayout;
  int row = 0;
  // Each call puts a caption and its widget on the next grid row. The display order is set here,
  // not by the order the edits were created.
  auto add = [&](const char* caption, QWidget* w) {
    grid->addWidget(new QLabel(caption, this), row, 0);
    grid->addWidget(w, row++, 1);
  };
  add("Track #:", track_);
  add("Title:", title_);
  add("Artist:", artist_);
  add("Album:", album_);
  add("Year:", year_);
  add("Genre:", genre_);
  add("Comments:", comment_);
  grid->setColumnStretch(1, 1);
  auto* versions = new QHBoxLayout;
  versions->addWidget(v1_);
  versions->addWidget(v2_);
  versions->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(enable_);
  layout->addLayout(grid);
  layout->addLayout(versions);
  layout->addWidget(note);
  layout->addStretch(1);
}

// The field texts are passed on unchanged as UTF-8; quoting rules are applied later by
// BuildTagPart. genreItem is the combo's current index, which is -1 only when no item is current.
TagFields TagPage::Read() const {
  TagFields tags;
  tags.enabled = enable_->isChecked();
  tags.title = title_->text().toStdString();
  tags.album = album_->text().toStdString();
  tags.artist = artist_->text().toStdString();
  tags.year = year_->text().toStdString();
  tags.comment = comment_->text().toStdString();
  tags.track = track_->text().toStdString();
  tags.genreItem = genre_->currentIndex();
  tags.idV1 = v1_->isChecked();
  tags.idV2 = v2_->isChecked();
  return tags;
}

}  // namespace fx::gui
