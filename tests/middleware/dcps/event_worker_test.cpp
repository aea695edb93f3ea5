// The listener worker's gathering: a stream of one status bit is delivered
// once per window (paced: at once after a quiet window), another bit or a
// busy worker does not wait. Workers that share a thread take turns, and
// each stops on its own.
#include "middleware/dcps/event_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Raises status bits on an EventWorker from the test thread and checks which deliveries come out,
// in what order and with which bits combined. A Recorder serves as the callback: it logs the bits
// on the worker's thread, and the test waits on its condition variable before reading the log
// under its mutex. Each worker is created, given a gathering or pacing window where needed,
// started, raised and finally stopped. Many windows last 60 s while waits give up after 20 s, so a
// delivery that wrongly sat out its window fails the test.
constexpr uint32_t kGathered = 1u << 10;
constexpr uint32_t kOther = 1u << 2;

// Records each delivery's bits; the first delivery can be held until
// released.
struct Recorder {
  // Guards the delivery log and the released flag. The two first-delivery switches are set by a
  // test before it starts the worker, so they need no lock there.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<uint32_t> deliveries;
  bool hold_first = false;
  bool released = false;
  bool first_found_nothing = false;

  // The bits are logged before the hold, so a test can see that the first delivery has begun while
  // it is still blocked. Waiting on the condition gives up the mutex, which keeps the log readable
  // meanwhile. The last member of the result is false only for a first delivery told to report
  // that it found nothing.
  DDS::dcps::EventWorker::Again deliver(uint32_t bits) {
    std::unique_lock<std::mutex> lock(mutex);
    deliveries.push_back(bits);
    changed.notify_all();
    if (hold_first && deliveries.size() == 1) changed.wait(lock, [this] { return released; });
    return {0, 0, !(first_found_nothing && deliveries.size() == 1)};
  }
  // Returns as soon as at least count deliveries are logged, also when they came before the call;
  // false means the bound ran out.
  bool wait_for(size_t count, std::chrono::steady_clock::duration bound) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, bound, [&] { return deliveries.size() >= count; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }
};

class EventWorkerGathering : public ::testing::Test {
 protected:
  void SetUp() override {
    worker_ = DDS::dcps::EventWorker::create([this](uint32_t bits) { return recorder_.deliver(bits); });
  }
  void TearDown() override {
    // Must come before the stop: a delivery still held would otherwise keep the worker's callback
    // from returning.
    recorder_.release();
    worker_->stop(nullptr);
  }
  Recorder recorder_;
  std::shared_ptr<DDS::dcps::EventWorker> worker_;
};

TEST_F(EventWorkerGathering, AStreamOfTheGatheredBitWithinTheWindowIsDeliveredOnce) {
  worker_->set_gathering(kGathered, milliseconds(300));
  worker_->start();
  // All hundred raises are meant to fall into one 300 ms window and merge into a single delivery.
  for (int i = 0; i < 100; ++i) worker_->raise(kGathered);
  ASSERT_TRUE(recorder_.wait_for(1, seconds(10)));
  // Longer than a window: a second delivery, if any raise were left over,
  // would come within it. An absence has no condition to wait for.
  std::this_thread::sleep_for(milliseconds(400));
  std::lock_guard<std::mutex> lock(recorder_.mutex);
  EXPECT_EQ(recorder_.deliveries, std::vector<uint32_t>{kGathered});
}

TEST_F(EventWorkerGathering, AnotherBitEndsTheGatheringAtOnce) {
  worker_->set_gathering(kGathered, seconds(60));
  worker_->start();
  worker_->raise(kGathered);
  worker_->raise(kOther);
  ASSERT_TRUE(recorder_.wait_for(1, seconds(20))) << "delivered long before the 60 s window ends";
  std::lock_guard<std::mutex> lock(recorder_.mutex);
  // The gathered bit is not delivered separately: both come in one call, as 1024 | 4 = 1028.
  EXPECT_EQ(recorder_.deliveries, std::vector<uint32_t>{kGathered | kOther});
}

TEST_F(EventWorkerGathering, ABitRaisedDuringADeliveryComesRightAfterIt) {
  recorder_.hold_first = true;
  worker_->set_gathering(kGathered, seconds(60));
  worker_->start();
  worker_->raise(kOther);
  // Returning from this wait proves that the delivery is under way and held, so the next raise
  // really meets a busy worker.
  ASSERT_TRUE(recorder_.wait_for(1, seconds(20)));
  worker_->raise(kGathered);  // while the first delivery runs
  recorder_.release();
  ASSERT_TRUE(recorder_.wait_for(2, seconds(20))) << "a busy worker does not gather";
  std::lock_guard<std::mutex> lock(recorder_.mutex);
  EXPECT_EQ(recorder_.deliveries, (std::vector<uint32_t>{kOther, kGathered}));
}

TEST_F(EventWorkerGathering, StopEndsAGatheringWithoutDelivering) {
  worker_->set_gathering(kGathered, seconds(60));
  worker_->start();
  worker_->raise(kGathered);
  const auto start = std::chrono::steady_clock::now();
  // The raised bit is still waiting for its window, so the stop must cut the 60 s short and drop
  // the bit.
  worker_->stop(nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(20));
  std::lock_guard<std::mutex> lock(recorder_.mutex);
  EXPECT_TRUE(recorder_.deliveries.empty());
}

// Waits until the worker's delivery in flight has returned: an idle worker
// paces, a busy one delivers right after.
void wait_idle(const DDS::dcps::EventWorker& worker) {
  // The Recorder logs from inside the callback, so wait_for can return before the worker has
  // finished that delivery. The bound keeps a stuck worker from hanging the test; running out of
  // it is not reported.
  const auto bound = std::chrono::steady_clock::now() + seconds(20);
  while (worker.delivering() && std::chrono::steady_clock::now() < bound) std::this_thread::sleep_for(milliseconds(1));
}

TEST_F(EventWorkerGathering, APacedBitAfterAQuietWindowIsDeliveredAtOnceAndTheNextAWindowLater) {
  // Unlike gathering, pacing does not hold back the first raise; it only spaces a delivery from
  // the one before.
  worker_->set_pacing(kGathered, seconds(60));
  worker_->start();
  worker_->raise(kGathered);
  ASSERT_TRUE(recorder_.wait_for(1, seconds(20))) << "nothing was delivered before: no wait";
  wait_idle(*worker_);
  worker_->raise(kGathered);
  // Longer than a delivery takes: an absence has no condition to wait for.
  EXPECT_FALSE(recorder_.wait_for(2, milliseconds(300))) << "within a window of the last delivery";
  worker_->raise(kOther);
  ASSERT_TRUE(recorder_.wait_for(2, seconds(20))) << "another bit ends the wait";
  std::lock_guard<std::mutex> lock(recorder_.mutex);
  // The held bit was not lost: it joins the other bit in the second delivery.
  EXPECT_EQ(recorder_.deliveries, (std::vector<uint32_t>{kGathered, kGathered | kOther}));
}

// After a delivery the worker waits out a window for more of the bit
// without being woken for it: what is raised then must still come at the
// window's end, and a stop must not wait for that end.
TEST_F(EventWorkerGathering, ABitRaisedInTheWindowAfterADeliveryComesAtItsEnd) {
  worker_->set_gathering(kGathered, milliseconds(200));
  worker_->start();
  worker_->raise(kGathered);
  ASSERT_TRUE(recorder_.wait_for(1, seconds(20)));
  wait_idle(*worker_);
  // This raise falls into the window that follows the first delivery, and with a 200 ms window it
  // is due long before the wait gives up.
  worker_->raise(kGathered);
  ASSERT_TRUE(recorder_.wait_for(2, seconds(20))) << "the raise was lost in the window";
  std::lock_guard<std::mutex> lock(recorder_.mutex);
  EXPECT_EQ(recorder_.deliveries, (std::vector<uint32_t>{kGathered, kGathered}));
}

TEST_F(EventWorkerGathering, StopEndsTheWindowAfterADeliveryWithoutDelivering) {
  worker_->set_pacing(kGathered, seconds(60));
  worker_->start();
  worker_->raise(kGathered);
  ASSERT_TRUE(recorder_.wait_for(1, seconds(20)));
  wait_idle(*worker_);
  worker_->raise(kGathered);
  const auto start = std::chrono::steady_clock::now();
  worker_->stop(nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(20));
  std::lock_guard<std::mutex> lock(recorder_.mutex);
  // Only the first raise was delivered; the second was still pending when the stop came and is
  // dropped.
  EXPECT_EQ(recorder_.deliveries, std::vector<uint32_t>{kGathered});
}

TEST_F(EventWorkerGathering, APacedDeliveryThatFoundNothingDoesNotDelayTheNext) {
  // Set before the start because the worker's thread reads it in the callback.
  recorder_.first_found_nothing = true;
  worker_->set_pacing(kGathered, seconds(60));
  worker_->start();
  worker_->raise(kGathered);
  ASSERT_TRUE(recorder_.wait_for(1, seconds(20)));
  wait_idle(*worker_);
  worker_->raise(kGathered);
  EXPECT_TRUE(recorder_.wait_for(2, seconds(20))) << "long before the 60 s window ends";
}

// Two workers on one thread.
class EventWorkerSharing : public ::testing::Test {
 protected:
  void SetUp() override {
    first_ = DDS::dcps::EventWorker::create([this](uint32_t bits) { return first_recorder_.deliver(bits); });
    // Passing first_ makes the second worker run on the first one's thread.
    second_ = DDS::dcps::EventWorker::create([this](uint32_t bits) { return second_recorder_.deliver(bits); }, first_);
  }
  void TearDown() override {
    first_recorder_.release();
    second_recorder_.release();
    // Some tests have already stopped these workers or never started one, so stop has to accept
    // both cases.
    first_->stop(nullptr);
    second_->stop(nullptr);
  }
  Recorder first_recorder_;
  Recorder second_recorder_;
  std::shared_ptr<DDS::dcps::EventWorker> first_;
  std::shared_ptr<DDS::dcps::EventWorker> second_;
};

TEST_F(EventWorkerSharing, AWorkerThatAsksAgainForeverLetsTheOtherDeliver) {
  // Handing back the same bits makes this worker due again after every delivery, so it would hold
  // the shared thread for good if workers did not take turns.
  auto asks_again = DDS::dcps::EventWorker::create([](uint32_t bits) { return DDS::dcps::EventWorker::Again{bits}; },
                                                   first_);
  asks_again->start();
  asks_again->raise(kOther);
  first_->start();
  first_->raise(kOther);
  // A non-fatal check, so that the endless worker is stopped below even when this fails.
  EXPECT_TRUE(first_recorder_.wait_for(1, seconds(20))) << "each due worker has its turn";
  asks_again->stop(nullptr);
}

TEST_F(EventWorkerSharing, EachWorkerStopsOnItsOwnAndTheThreadEndsWithTheLast) {
  first_->start();
  second_->start();
  first_->raise(kOther);
  second_->raise(kGathered);
  ASSERT_TRUE(first_recorder_.wait_for(1, seconds(20)));
  ASSERT_TRUE(second_recorder_.wait_for(1, seconds(20)));
  EXPECT_TRUE(first_->stop(nullptr));
  // Raised after the stop, so it must have no effect; a delivery would show as a second kOther in
  // the first log.
  first_->raise(kOther);
  second_->raise(kOther);
  ASSERT_TRUE(second_recorder_.wait_for(2, seconds(20))) << "the other one still delivers";
  EXPECT_TRUE(second_->stop(nullptr)) << "joins the thread";
  std::lock_guard<std::mutex> lock(first_recorder_.mutex);
  // Read after the last worker has stopped and the shared thread has been joined, so no late
  // delivery can slip in after the check.
  EXPECT_EQ(first_recorder_.deliveries, std::vector<uint32_t>{kOther}) << "nothing after its stop";
}

TEST_F(EventWorkerSharing, AWorkerStoppedFromTheOthersCallbackEndsAfterThatCallback) {
  std::mutex mutex;
  std::condition_variable changed;
  // Each flag starts at the opposite of its expected value, so the checks cannot pass unless the
  // callbacks really ran.
  bool stop_returned = true, after_ran = false, second_delivering = true;
  auto stopper = DDS::dcps::EventWorker::create(
      [&](uint32_t) {
        // Called without holding the mutex, because the function passed in locks it too and would
        // deadlock if it ran within the stop.
        const bool returned = second_->stop([&] {
          std::lock_guard<std::mutex> lock(mutex);
          after_ran = true;
          changed.notify_all();
        });
        std::lock_guard<std::mutex> lock(mutex);
        stop_returned = returned;
        second_delivering = second_->delivering();
        return DDS::dcps::EventWorker::Again{};
      },
      first_);
  second_->start();
  stopper->start();
  stopper->raise(kOther);
  {
    std::unique_lock<std::mutex> lock(mutex);
    // The function given to stop runs only once the stopper's callback has returned, so both other
    // flags have been written by the time this wait ends.
    ASSERT_TRUE(changed.wait_for(lock, seconds(20), [&] { return after_ran; }));
    EXPECT_FALSE(stop_returned) << "on the thread: the stop does not wait";
    EXPECT_FALSE(second_delivering);
  }
  // The second worker was stopped before it delivered anything, so this raise must leave its log
  // empty.
  second_->raise(kOther);
  stopper->stop(nullptr);
  std::lock_guard<std::mutex> lock(second_recorder_.mutex);
  EXPECT_TRUE(second_recorder_.deliveries.empty());
}

}  // namespace
