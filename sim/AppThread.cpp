/*
 * Runs a function on a thread of its own in strict alternation with the test's thread, with turn_
 * guarded by one mutex and condition variable. Start and HandOver give the application the turn
 * and wait to get it back; Park does the reverse. Stop ends a parked run by making Park throw
 * RunEnd, which unwinds the body.
 */
#include "sim/AppThread.h"

namespace sim {

namespace {

thread_local const AppThread *tCurrent = nullptr;

}  // namespace

AppThread::~AppThread() {
  Stop();
  if (thread_.joinable()) thread_.join();
}

void AppThread::Start(std::function<void()> Body) {
  if (thread_.joinable()) thread_.join();
  parked_ = false;
  stopping_ = false;
  ended_ = false;
  error_ = nullptr;
  turn_ = Turn::Application;
  thread_ = std::thread([this, Body = std::move(Body)] {
    tCurrent = this;
    try {
      Body();
    } catch (const RunEnd &) {
    } catch (...) {
      error_ = std::current_exception();
    }
    // Normal return, RunEnd and any other exception all reach this point, so the waiting test side
    // is woken.
    std::lock_guard<std::mutex> Lock(mutex_);
    ended_ = true;
    turn_ = Turn::Test;
    changed_.notify_all();
  });
  std::unique_lock<std::mutex> Lock(mutex_);
  changed_.wait(Lock, [this] { return turn_ == Turn::Test; });
  Lock.unlock();
  // An ended run is joined at once, so after Start or HandOver thread_ is joinable only while the
  // run is parked.
  if (ended_) thread_.join();
}

void AppThread::HandOver() {
  std::unique_lock<std::mutex> Lock(mutex_);
  turn_ = Turn::Application;
  changed_.notify_all();
  changed_.wait(Lock, [this] { return turn_ == Turn::Test; });
  Lock.unlock();
  if (ended_) thread_.join();
}

void AppThread::Resume() {
  if (parked_) HandOver();
}

void AppThread::Park() {
  std::unique_lock<std::mutex> Lock(mutex_);
  parked_ = true;
  turn_ = Turn::Test;
  changed_.notify_all();
  changed_.wait(Lock, [this] { return turn_ == Turn::Application; });
  parked_ = false;
  if (stopping_) throw RunEnd{};
}

void AppThread::Stop() {
  if (!parked_) return;
  stopping_ = true;
  HandOver();
}

bool AppThread::OnThread() const { return tCurrent == this; }

std::exception_ptr AppThread::TakeError() {
  std::exception_ptr Error = error_;
  error_ = nullptr;
  return Error;
}

}  // namespace sim
