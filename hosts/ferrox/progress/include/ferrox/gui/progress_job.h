// A job the progress dialog runs: it runs once on a worker thread and
// reports through a ProgressReporter, which hands every report to the GUI
// thread (queued signals), so the job never touches a widget.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

namespace fx::gui {

enum class JobKind : int { kDemux = 1, kConversion = 2, kCreate = 3 };

// Thread-safe: call from the job's thread (or any other); the dialog
// receives the reports in order on the GUI thread.
class ProgressReporter : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // An engine report: the message id and its argument (the dialog looks
  // the text up, translates and formats it; ids 0 and 68 are ignored).
  void Message(int32_t id, const char* argument) {
    emit messageArrived(id, argument ? QString::fromUtf8(argument) : QString());
  }
  // A ready line of text for the log (already translated).
  void Log(const QString& line) { emit lineArrived(line); }
  // Total and position in milliseconds.
  void Range(int32_t milliseconds) { emit rangeArrived(milliseconds); }
  void Position(int32_t milliseconds) { emit positionArrived(milliseconds); }

 signals:
  void messageArrived(int id, const QString& argument);
  void lineArrived(const QString& line);
  void rangeArrived(int milliseconds);
  void positionArrived(int milliseconds);
};

class ProgressJob {
 public:
  virtual ~ProgressJob() = default;
  virtual JobKind Kind() const = 0;
  // Runs the job on the worker thread; true on success (also when it ended
  // early because of RequestAbort).
  virtual bool Run(ProgressReporter& reporter) = 0;
  // Called on the GUI thread while Run runs: stop as soon as possible.
  virtual void RequestAbort() = 0;
};

}  // namespace fx::gui
