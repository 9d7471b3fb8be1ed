// One running copy per desktop session and application id, through GTK's application
// uniqueness on the session bus: the first start owns the id's bus name; a later start with the
// same id asks that copy to activate (bring its window to the front) and ends. The program
// derives the id from its data folder (app/instance_id.h), so copies on other data folders never
// meet here. Main thread only, after GTK is initialised.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

namespace zk::shell {

class RunningCopy {
 public:
  // This process's claim on `application_id`. Null when another process already holds it: that
  // one has been asked to show its window and this one should end. A session without a bus, or
  // a bus that refuses the name, gives a claim that no second start can reach.
  static std::unique_ptr<RunningCopy> claim(const std::string& application_id);
  ~RunningCopy();
  RunningCopy(const RunningCopy&) = delete;
  RunningCopy& operator=(const RunningCopy&) = delete;

  // What to do when a second start hands over to this copy.
  void on_second_start(std::function<void()> show);

 private:
  explicit RunningCopy(GtkApplication* application) : application_(application) {}

  GtkApplication* application_ = nullptr;
  std::function<void()> show_;
};

}  // namespace zk::shell
