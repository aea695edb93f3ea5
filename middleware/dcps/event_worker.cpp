#include "middleware/dcps/event_worker.h"

#include <pthread.h>

#include <algorithm>

namespace DDS::dcps {

struct EventWorker::Thread : std::enable_shared_from_this<Thread> {
  std::mutex mutex;
  std::condition_variable wake;
  // A delivery ended: a stop waiting for one in flight looks again.
  std::condition_variable delivered;
  // The started workers not stopped, in the order of their start; each
  // delivery goes to the first due one after the last delivered.
  std::vector<std::shared_ptr<EventWorker>> workers;
  size_t turn = 0;
  // Workers stopped from inside a callback, and what runs once that
  // callback has returned.
  std::vector<std::pair<std::shared_ptr<EventWorker>, std::function<void()>>> exits;
  bool running = false;
  // Counts the thread's starts: a thread that finds another started after
  // it (its workers all stopped, then one started again) ends.
  uint64_t generation = 0;
  std::thread thread;
  std::thread::id id;

  ~Thread() {
    // A thread still attached here would be the thread destroying itself
    // after its last worker stopped from inside a callback.
    if (thread.joinable()) thread.detach();
  }
  bool on_thread() const { return running && std::this_thread::get_id() == id; }
  void remove(const EventWorker* worker) {
    auto it = std::find_if(workers.begin(), workers.end(),
                           [worker](const std::shared_ptr<EventWorker>& w) { return w.get() == worker; });
    if (it != workers.end()) workers.erase(it);
  }
  void run(uint64_t started_as);
};

std::shared_ptr<EventWorker> EventWorker::create(Handler handler, const std::shared_ptr<EventWorker>& share_thread_of) {
  std::shared_ptr<Thread> thread = share_thread_of != nullptr ? share_thread_of->thread_ : std::make_shared<Thread>();
  return std::shared_ptr<EventWorker>(new EventWorker(std::move(handler), std::move(thread)));
}

EventWorker::EventWorker(Handler handler, std::shared_ptr<Thread> thread)
    : handler_(std::move(handler)), thread_(std::move(thread)) {}

void EventWorker::raise(uint32_t bits) {
  std::lock_guard<std::mutex> lock(thread_->mutex);
  const uint32_t fresh = bits & ~pending_;
  if (fresh == 0) return;  // already pending: the coming delivery covers it
  pending_ |= fresh;
  // A worker waiting out the window after a delivery of the gathered bits
  // delivers them when it ends, unasked.
  if ((fresh & ~gathered_) == 0 && linger_until_ != Clock::time_point{}) return;
  // Only an idle worker gathers: one that is busy delivering goes on at once
  // when it is done, so a flood is taken as fast as the handler can.
  if ((fresh & gathered_) != 0 && !delivering_ && gather_until_ == Clock::time_point{}) {
    const auto now = Clock::now();
    gather_until_ = paced_ ? std::max(now, gathered_delivered_ + gather_window_) : now + gather_window_;
  }
  thread_->wake.notify_one();
}

void EventWorker::set_gathering(uint32_t bits, std::chrono::milliseconds window) { gather(bits, window, false); }

void EventWorker::set_pacing(uint32_t bits, std::chrono::milliseconds window) { gather(bits, window, true); }

void EventWorker::gather(uint32_t bits, std::chrono::milliseconds window, bool paced) {
  std::lock_guard<std::mutex> lock(thread_->mutex);
  gathered_ = window.count() > 0 ? bits : 0;
  gather_window_ = window;
  paced_ = paced;
}

void EventWorker::start() {
  std::lock_guard<std::mutex> lock(thread_->mutex);
  if (started_ || stopping_) return;
  started_ = true;
  thread_->workers.push_back(shared_from_this());
  if (thread_->running) {
    thread_->wake.notify_one();  // bits raised before the start
    return;
  }
  thread_->running = true;
  const uint64_t generation = ++thread_->generation;
  if (thread_->thread.joinable()) thread_->thread.detach();  // an ended one, on its way out
  // The thread holds itself alive so that a stop from inside a callback
  // can return before the thread has finished.
  std::shared_ptr<Thread> self = thread_->shared_from_this();
  thread_->thread = std::thread([self, generation] { self->run(generation); });
  thread_->id = thread_->thread.get_id();
}

bool EventWorker::on_worker_thread() const {
  std::lock_guard<std::mutex> lock(thread_->mutex);
  return started_ && thread_->on_thread();
}

bool EventWorker::delivering() const {
  std::lock_guard<std::mutex> lock(thread_->mutex);
  return delivering_;
}

bool EventWorker::stop(std::function<void()> after_exit) {
  const std::shared_ptr<Thread> thread = thread_;
  std::thread to_join;
  {
    std::unique_lock<std::mutex> lock(thread->mutex);
    if (stopping_) return true;
    stopping_ = true;
    if (!started_) return true;
    if (thread->on_thread()) {
      // Inside a callback: the thread runs after_exit once it returns.
      auto it = std::find_if(thread->workers.begin(), thread->workers.end(),
                             [this](const std::shared_ptr<EventWorker>& w) { return w.get() == this; });
      if (it != thread->workers.end()) thread->exits.emplace_back(*it, std::move(after_exit));
      thread->remove(this);
      return false;
    }
    // Never chosen again once removed: a delivery in flight is the last.
    thread->remove(this);
    thread->delivered.wait(lock, [this] { return !delivering_; });
    if (thread->workers.empty() && thread->running) {
      thread->running = false;
      thread->wake.notify_one();
      to_join = std::move(thread->thread);
    }
  }
  if (to_join.joinable()) to_join.join();
  return true;
}

bool EventWorker::due(Clock::time_point now, Clock::time_point* next) {
  if (delayed_ != 0) {
    if (now >= delayed_at_) {
      pending_ |= delayed_;
      delayed_ = 0;
    } else if (pending_ == 0) {
      *next = std::min(*next, delayed_at_);
      return false;
    }
  } else if (linger_until_ != Clock::time_point{}) {
    // After a delivery of the gathered bits, a window in which more of
    // them wait without a wake-up each: a steady stream costs one
    // wake-up per window, not two.
    if ((pending_ & ~gathered_) == 0 && now < linger_until_) {
      *next = std::min(*next, linger_until_);
      return false;
    }
    linger_until_ = {};
  }
  if (pending_ == 0) return false;
  if ((pending_ & ~gathered_) == 0 && gather_until_ != Clock::time_point{} && now < gather_until_) {
    *next = std::min(*next, gather_until_);
    return false;
  }
  return true;
}

void EventWorker::deliver(std::unique_lock<std::mutex>& lock) {
  gather_until_ = {};
  const uint32_t bits = pending_ | delayed_;
  const auto delivery = Clock::now();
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
      linger_until_ = (paced_ ? delivery : Clock::now()) + gather_window_;
  }
  if (again.bits != 0) {
    if (again.delay_ms <= 0) {
      pending_ |= again.bits;
    } else {
      delayed_ |= again.bits;
      delayed_at_ = Clock::now() + std::chrono::milliseconds(again.delay_ms);
    }
  }
}

void EventWorker::Thread::run(uint64_t started_as) {
  // Named for top -H and debuggers (at most 15 characters).
  pthread_setname_np(pthread_self(), "dds-listener");
  std::unique_lock<std::mutex> lock(mutex);
  while (running && generation == started_as) {
    const auto now = Clock::now();
    auto next = Clock::time_point::max();
    std::shared_ptr<EventWorker> chosen;
    for (size_t k = 0; k < workers.size() && chosen == nullptr; ++k) {
      const size_t i = (turn + k) % workers.size();
      if (workers[i]->due(now, &next)) {
        chosen = workers[i];
        turn = i + 1;
      }
    }
    if (chosen == nullptr) {
      if (next == Clock::time_point::max()) {
        wake.wait(lock);
      } else {
        wake.wait_until(lock, next);
      }
      continue;
    }
    chosen->deliver(lock);
    delivered.notify_all();
    if (exits.empty()) continue;
    auto ended = std::move(exits);
    exits.clear();
    if (workers.empty()) running = false;
    lock.unlock();
    for (auto& [worker, after] : ended)
      if (after) after();
    ended.clear();
    lock.lock();
  }
  if (generation == started_as && thread.joinable() && thread.get_id() == std::this_thread::get_id()) thread.detach();
}

}  // namespace DDS::dcps
