// The track drop-down of the dialogs that read sources: "Track:" and one
// line per audio track of a container (codec, layout, language, title). It
// shows only while the source holds more than one track.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QComboBox;

namespace fx::gui {

class CTrackChooser : public QWidget {
  Q_OBJECT
 public:
  explicit CTrackChooser(int id, QWidget* parent = nullptr);
  // The tracks' lines and the chosen one; hidden for fewer than two.
  void SetTracks(const QStringList& lines, int current);
  // The chosen track, 0 the first (0 when there is no list).
  int Current() const;
  QComboBox* Box() const { return box_; }

 Q_SIGNALS:
  // The user chose another track.
  void trackChosen(int track);

 private:
  QComboBox* box_;
};

}  // namespace fx::gui
