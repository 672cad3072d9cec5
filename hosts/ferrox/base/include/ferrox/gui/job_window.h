// A window that runs a job (a conversion, demux, creation or analysis): what
// the main menu asks before the program exits.
#pragma once

#include <QList>

namespace fx::gui {

class JobWindow {
 public:
  virtual ~JobWindow() = default;
  // A job runs and has not ended yet.
  virtual bool JobRunning() const = 0;
  // Asks the running job to stop, as the window's Abort button does.
  virtual void StopJob() = 0;
  // After the job has ended: closes the window if it waits for the user.
  virtual void CloseEnded() {}
};

// The windows of the program whose jobs are running now.
QList<JobWindow*> RunningJobWindows();

}  // namespace fx::gui
