// The thread a booted image runs on. Control passes strictly between the test's thread and
// this one: Start and Resume return only when the image parks (waits for the test) or ends,
// so nothing of the machine is touched by both at once.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace sim {

// Thrown on the application thread to end its run; AppThread catches it.
struct RunEnd {};

class AppThread {
 public:
  AppThread() = default;
  ~AppThread();
  AppThread(const AppThread &) = delete;
  AppThread &operator=(const AppThread &) = delete;

  // Runs Body on a thread of its own until it parks or ends.
  void Start(std::function<void()> Body);
  void Resume();
  // On the application thread: hands control to the test until Resume. Throws RunEnd when
  // the run is being ended instead.
  void Park();
  // Ends a parked run: its Park throws RunEnd.
  void Stop();

  bool OnThread() const;  // the caller is this application thread
  bool Parked() const { return parked_; }
  // What escaped Body other than RunEnd, taken once.
  std::exception_ptr TakeError();

 private:
  enum class Turn { Test, Application };
  void HandOver();  // test side: to the application, then wait for it

  std::mutex mutex_;
  std::condition_variable changed_;
  Turn turn_ = Turn::Test;
  std::thread thread_;
  bool parked_ = false;
  bool stopping_ = false;
  bool ended_ = false;
  std::exception_ptr error_;
};

}  // namespace sim
