/*
 * Finds every top-level widget that is a job window with a running job, testing each by dynamic
 * cast.
 */
#include "ferrox/gui/job_window.h"

#include <QApplication>
#include <QWidget>

namespace fx::gui {

QList<JobWindow*> RunningJobWindows() {
  QList<JobWindow*> running;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* job = dynamic_cast<JobWindow*>(window); job && job->JobRunning()) running.push_back(job);
  return running;
}

}  // namespace fx::gui
