// The worker that runs one entity's listener callbacks, on a thread of its
// own or on one it shares.
//
// Cyclone calls its listeners on its own threads and, for local events,
// synchronously inside the application's call (dds_create_reader, dds_write,
// dds_delete ...). Our Cyclone listeners therefore only raise status bits
// here; the worker thread delivers them, one callback at a time, never inside
// a call into the middleware.
//
// A worker made to share the thread of another delivers on that thread:
// the workers of one thread deliver one at a time, each in turn, so that a
// delivery of one waits for a delivery of another in flight. That is for
// the middleware's own listeners, whose callbacks are short (a bounded
// batch each) and whose samples arrive together: one thread wake-up then
// serves them all instead of one wake-up each.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace DDS::dcps {

class EventWorker : public std::enable_shared_from_this<EventWorker> {
 public:
  // What a delivery asks for afterwards: bits to raise again after delay_ms
  // (0: at once), or no bits.
  struct Again {
    uint32_t bits = 0;
    int delay_ms = 0;
    // False when the gathered bits found nothing to deliver (a raise with
    // nothing behind it): pacing does not count such a delivery.
    bool delivered = true;
  };
  // Runs on the worker thread with the bits raised since the last delivery.
  using Handler = std::function<Again(uint32_t bits)>;

  // share_thread_of: a worker whose thread this one delivers on (null: a
  // thread of its own).
  static std::shared_ptr<EventWorker> create(Handler handler,
                                             const std::shared_ptr<EventWorker>& share_thread_of = nullptr);

  // Any thread, including Cyclone's listener threads; never blocks for long.
  void raise(uint32_t bits);
  // Bits raised alone are gathered for up to window before they are
  // delivered, so that a stream of samples costs one delivery per window
  // rather than one thread wake-up each. Any other bit ends the gathering;
  // bits raised while a delivery runs are delivered right after it.
  void set_gathering(uint32_t bits, std::chrono::milliseconds window);
  // The same bits delivered at most once per window instead: a bit raised
  // a window or more after the last delivery of them is delivered at once,
  // one raised sooner waits until a window after it (with all raised
  // meanwhile). A slow stream waits for nothing, a fast one is paced.
  void set_pacing(uint32_t bits, std::chrono::milliseconds window);
  // Starts delivering, and the thread on first use (idempotent).
  void start();
  // Stops delivering and waits for a delivery in flight. Called on the
  // worker's own thread (from inside a callback, its own or, on a shared
  // thread, another worker's) it does not wait: the thread runs after_exit
  // once that callback has returned. Returns true when the worker has ended
  // (after_exit is then the caller's to run). The thread ends with the last
  // worker it serves.
  bool stop(std::function<void()> after_exit);
  bool on_worker_thread() const;
  // Whether a delivery runs now.
  bool delivering() const;

 private:
  // The thread, the lock that guards every member below of the workers it
  // serves, and those workers.
  struct Thread;
  using Clock = std::chrono::steady_clock;

  EventWorker(Handler handler, std::shared_ptr<Thread> thread);
  void gather(uint32_t bits, std::chrono::milliseconds window, bool paced);
  // Whether a delivery is due at now; if not, *next is lowered to the time
  // one will be unless raised before. Caller holds the thread's lock.
  bool due(Clock::time_point now, Clock::time_point* next);
  // One delivery, the lock released around the handler.
  void deliver(std::unique_lock<std::mutex>& lock);

  Handler handler_;
  const std::shared_ptr<Thread> thread_;
  uint32_t pending_ = 0;
  uint32_t delayed_ = 0;
  std::chrono::steady_clock::time_point delayed_at_;
  uint32_t gathered_ = 0;
  std::chrono::milliseconds gather_window_{0};
  std::chrono::steady_clock::time_point gather_until_;  // epoch: not gathering
  // set_pacing rather than set_gathering, and the last delivery of the
  // gathered bits.
  bool paced_ = false;
  std::chrono::steady_clock::time_point gathered_delivered_;
  // The end of the window after a delivery of the gathered bits, in which
  // the worker waits for them without being woken (epoch: none).
  std::chrono::steady_clock::time_point linger_until_;
  bool stopping_ = false;
  bool started_ = false;
  bool delivering_ = false;
};

}  // namespace DDS::dcps
