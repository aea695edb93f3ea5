#include "middleware/dcps/event_worker.h"

#include <pthread.h>

#include <algorithm>

namespace DDS::dcps {

std::shared_ptr<EventWorker> EventWorker::create(Handler handler) {
  return std::shared_ptr<EventWorker>(new EventWorker(std::move(handler)));
}

EventWorker::~EventWorker() {
  // A worker is always stopped by its owner; a thread still attached here
  // would be the worker destroying itself after a deferred stop.
  if (thread_.joinable()) thread_.detach();
}

void EventWorker::raise(uint32_t bits) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint32_t fresh = bits & ~pending_;
  if (fresh == 0) return;  // already pending: the coming delivery covers it
  pending_ |= fresh;
  // A worker waiting out the window after a delivery of the gathered bits
  // delivers them when it ends, unasked.
  if ((fresh & ~gathered_) == 0 && linger_until_ != std::chrono::steady_clock::time_point{}) return;
  // Only an idle worker gathers: one that is busy delivering goes on at once
  // when it is done, so a flood is taken as fast as the handler can.
  if ((fresh & gathered_) != 0 && !delivering_ && gather_until_ == std::chrono::steady_clock::time_point{}) {
    const auto now = std::chrono::steady_clock::now();
    gather_until_ = paced_ ? std::max(now, gathered_delivered_ + gather_window_) : now + gather_window_;
  }
  wake_.notify_one();
}

void EventWorker::set_gathering(uint32_t bits, std::chrono::milliseconds window) { gather(bits, window, false); }

void EventWorker::set_pacing(uint32_t bits, std::chrono::milliseconds window) { gather(bits, window, true); }

void EventWorker::gather(uint32_t bits, std::chrono::milliseconds window, bool paced) {
  std::lock_guard<std::mutex> lock(mutex_);
  gathered_ = window.count() > 0 ? bits : 0;
  gather_window_ = window;
  paced_ = paced;
}

void EventWorker::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (started_ || stopping_) return;
  started_ = true;
  // The thread holds the worker alive so that a stop from inside a callback
  // can return before the thread has finished.
  std::shared_ptr<EventWorker> self = shared_from_this();
  thread_ = std::thread([self] { self->run(); });
  thread_id_ = thread_.get_id();
}

bool EventWorker::on_worker_thread() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return started_ && std::this_thread::get_id() == thread_id_;
}

bool EventWorker::delivering() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return delivering_;
}

bool EventWorker::stop(std::function<void()> after_exit) {
  std::thread to_join;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    wake_.notify_one();
    if (started_ && std::this_thread::get_id() == thread_id_) {
      after_exit_ = std::move(after_exit);
      return false;
    }
    to_join = std::move(thread_);
  }
  if (to_join.joinable()) to_join.join();
  return true;
}

void EventWorker::run() {
  // Named for top -H and debuggers (at most 15 characters).
  pthread_setname_np(pthread_self(), "dds-listener");
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (delayed_ != 0) {
      wake_.wait_until(lock, delayed_at_, [this] { return stopping_ || pending_ != 0; });
      if (!stopping_ && std::chrono::steady_clock::now() >= delayed_at_) {
        pending_ |= delayed_;
        delayed_ = 0;
      }
    } else if (linger_until_ != std::chrono::steady_clock::time_point{}) {
      // After a delivery of the gathered bits, a window in which more of
      // them wait without a wake-up each: a steady stream costs one
      // wake-up per window, not two.
      wake_.wait_until(lock, linger_until_, [this] { return stopping_ || (pending_ & ~gathered_) != 0; });
      linger_until_ = {};
    } else {
      wake_.wait(lock, [this] { return stopping_ || pending_ != 0; });
    }
    if (stopping_) break;
    if (pending_ == 0) continue;
    if ((pending_ & ~gathered_) == 0 && gather_until_ != std::chrono::steady_clock::time_point{}) {
      wake_.wait_until(lock, gather_until_, [this] { return stopping_ || (pending_ & ~gathered_) != 0; });
      if (stopping_) break;
    }
    gather_until_ = {};
    const uint32_t bits = pending_ | delayed_;
    const auto delivery = std::chrono::steady_clock::now();
    pending_ = 0;
    delayed_ = 0;
    delivering_ = true;
    lock.unlock();
    Again again;
    try {
      again = handler_(bits);
    } catch (...) {
      again = Again{};
    }
    lock.lock();
    delivering_ = false;
    if ((bits & gathered_) != 0 && again.delivered) {
      gathered_delivered_ = delivery;
      // Bits raised meanwhile go on at once, as does a delivery asked for.
      if (again.bits == 0 && (pending_ & gathered_) == 0)
        linger_until_ = (paced_ ? delivery : std::chrono::steady_clock::now()) + gather_window_;
    }
    if (again.bits != 0) {
      if (again.delay_ms <= 0) {
        pending_ |= again.bits;
      } else {
        delayed_ |= again.bits;
        delayed_at_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(again.delay_ms);
      }
    }
  }
  std::function<void()> after = std::move(after_exit_);
  if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) thread_.detach();
  lock.unlock();
  if (after) after();
}

}  // namespace DDS::dcps
