#include "platform/threads.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace sylvaxis {
namespace {

// Thread starts that fail from the `kStartsAllowed`-th on, counting them.
std::atomic<int> startsAllowed{0};
std::atomic<int> startsTried{0};

bool StartSome(Thread& thread, std::function<void()> body) {
  ++startsTried;
  if (startsAllowed-- <= 0) return false;
  return StartThread(thread, std::move(body));
}

// A little work that takes a different time for each batch, so that the
// parallel stage's batches finish out of order.
int Churn(int64_t sequence) {
  volatile int sum = 0;
  for (int i = 0; i < static_cast<int>((sequence * 7919) % 5000); ++i) sum = sum + i;
  return sum;
}

// A run of `batches` numbered batches: the source writes each one's number
// into its slot, a parallel stage squares it, an ordered stage adds one, a
// parallel stage doubles it and the last stage takes it, in order.
struct Numbers {
  std::vector<int64_t> slots;
  std::vector<int64_t> taken;  // what the last stage saw, in its order
  int64_t batches;

  PipelinePlan Plan(int threads, StageThread middle, size_t slotCount) {
    slots.assign(slotCount, -1);
    PipelinePlan plan;
    plan.slots = slotCount;
    plan.threads = threads;
    plan.stages = {
        {StageKind::kOrdered, StageThread::kOwn,
         [this](size_t slot, int64_t sequence) {
           slots[slot] = sequence;
           return sequence + 1 == batches;
         }},
        {StageKind::kParallel, StageThread::kAnyWorker,
         [this](size_t slot, int64_t sequence) {
           Churn(sequence);
           slots[slot] *= slots[slot];
           return false;
         }},
        {StageKind::kOrdered, middle,
         [this](size_t slot, int64_t) {
           slots[slot] += 1;
           return false;
         }},
        {StageKind::kParallel, StageThread::kAnyWorker,
         [this](size_t slot, int64_t sequence) {
           Churn(sequence + 1);
           slots[slot] *= 2;
           return false;
         }},
        {StageKind::kOrdered, StageThread::kOwn,
         [this](size_t slot, int64_t) {
           taken.push_back(slots[slot]);
           return false;
         }},
    };
    return plan;
  }

  std::vector<int64_t> Expected() const {
    std::vector<int64_t> expected;
    for (int64_t n = 0; n < batches; ++n) expected.push_back((n * n + 1) * 2);
    return expected;
  }
};

TEST(Threads, EveryPlanGivesTheResultsOfOneThreadInOrder) {
  testing::HangWatchdog watchdog{"the pipeline"};
  struct Case {
    int threads;
    StageThread middle;
    size_t slots;
    int startsAllowed;  // the thread starts that succeed
  } cases[] = {
      {1, StageThread::kCaller, 1, 100},    {2, StageThread::kCaller, 4, 100},
      {3, StageThread::kAnyWorker, 5, 100}, {8, StageThread::kCaller, 14, 100},
      {8, StageThread::kAnyWorker, 2, 100}, {16, StageThread::kOwn, 20, 100},
      {8, StageThread::kCaller, 14, 0},     {8, StageThread::kCaller, 14, 1},
      {8, StageThread::kAnyWorker, 14, 2},  {8, StageThread::kOwn, 14, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("threads " + std::to_string(c.threads) + ", slots " + std::to_string(c.slots) +
                 ", starts " + std::to_string(c.startsAllowed));
    Numbers numbers{{}, {}, 500};
    PipelinePlan plan = numbers.Plan(c.threads, c.middle, c.slots);
    startsAllowed = c.startsAllowed;
    startsTried = 0;
    plan.start = StartSome;
    EXPECT_EQ(RunPipeline(plan), nullptr);
    EXPECT_EQ(numbers.taken, numbers.Expected());
    if (c.threads == 1) {
      EXPECT_EQ(startsTried, 0);
    }
  }
}

TEST(Threads, EveryThreadStartedRunsTheSetupWithEverySignalBlocked) {
  testing::HangWatchdog watchdog{"the pipeline"};
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  std::atomic<int> setups{0}, unblocked{0};
  Numbers numbers{{}, {}, 200};
  PipelinePlan plan = numbers.Plan(6, StageThread::kCaller, 10);
  plan.threadSetup = [&] {
    ++setups;
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGALRM, SIGWINCH, SIGCHLD}) {
      if (sigismember(&mask, signal) != 1) ++unblocked;
    }
  };
  EXPECT_EQ(RunPipeline(plan), nullptr);
  EXPECT_EQ(setups, 5);  // the caller's is not a started thread
  EXPECT_EQ(unblocked, 0);
  sigset_t after;
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  for (int signal : {SIGINT, SIGTERM, SIGALRM}) {
    EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << signal;
  }
}

// The earliest batch's exception reaches the caller, whichever stage threw
// it and whenever; every batch before it has left, none after it.
TEST(Threads, TheEarliestBatchsExceptionComesBackOnceEveryBatchBeforeItHasLeft) {
  testing::HangWatchdog watchdog{"the pipeline"};
  struct Case {
    int threads;
    size_t stage;  // the stage that throws, 1 to 4
  } cases[] = {{1, 1}, {2, 1}, {8, 1}, {8, 2}, {8, 3}, {8, 4}, {3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE("threads " + std::to_string(c.threads) + ", stage " + std::to_string(c.stage));
    Numbers numbers{{}, {}, 400};
    PipelinePlan plan = numbers.Plan(c.threads, StageThread::kCaller, 12);
    // Batch 45 throws at once; batch 40, before it and in flight with it
    // (the pool holds 12), later.
    auto run = plan.stages[c.stage].run;
    plan.stages[c.stage].run = [run](size_t slot, int64_t sequence) {
      if (sequence == 45) throw std::runtime_error("batch 45");
      if (sequence == 40) {
        usleep(20000);
        throw std::runtime_error("batch 40");
      }
      return run(slot, sequence);
    };
    const std::exception_ptr fault = RunPipeline(plan);
    ASSERT_NE(fault, nullptr);
    try {
      std::rethrow_exception(fault);
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "batch 40");
    }
    std::vector<int64_t> expected = numbers.Expected();
    expected.resize(40);
    EXPECT_EQ(numbers.taken, expected);
  }
}

// A stage's true ends the run after its batch: batches already past the
// source but after it are dropped while in flight, with what they throw,
// and the run still ends.
TEST(Threads, AnEndInTheMiddleDropsTheBatchesInFlightAfterIt) {
  testing::HangWatchdog watchdog{"the pipeline"};
  for (int threads : {1, 2, 8}) {
    SCOPED_TRACE(threads);
    Numbers numbers{{}, {}, 1000};
    PipelinePlan plan = numbers.Plan(threads, StageThread::kCaller, 16);
    auto run = plan.stages[2].run;
    plan.stages[2].run = [run](size_t slot, int64_t sequence) {
      run(slot, sequence);
      return sequence == 77;
    };
    auto square = plan.stages[1].run;
    plan.stages[1].run = [square](size_t slot, int64_t sequence) {
      if (sequence == 80) throw std::runtime_error("batch 80, after the end");
      return square(slot, sequence);
    };
    EXPECT_EQ(RunPipeline(plan), nullptr);
    std::vector<int64_t> expected = numbers.Expected();
    expected.resize(78);
    EXPECT_EQ(numbers.taken, expected);
  }
}

// Batches handed in by the caller: each is taken in order, a failed start
// leaves every stage on the caller's thread, and closing with batches in
// flight waits for them.
TEST(Threads, BatchesHandedInLeaveInOrderAndClosingWaitsForThem) {
  testing::HangWatchdog watchdog{"the pipeline"};
  for (int allowed : {100, 1, 0}) {
    for (int threads : {1, 2, 6}) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", starts " + std::to_string(allowed));
      std::vector<int64_t> slots(10), taken;
      PipelinePlan plan;
      plan.slots = slots.size();
      plan.threads = threads;
      startsAllowed = allowed;
      plan.start = StartSome;
      plan.stages = {{StageKind::kParallel, StageThread::kAnyWorker,
                      [&](size_t slot, int64_t sequence) {
                        Churn(sequence);
                        slots[slot] *= 3;
                        return false;
                      }},
                     {StageKind::kOrdered, StageThread::kAnyWorker, [&](size_t slot, int64_t) {
                        taken.push_back(slots[slot]);
                        return false;
                      }}};
      OpenedPipeline pipeline = OpenPipeline(plan);
      EXPECT_EQ(PipelineHasThreads(*pipeline), threads > 1 && allowed > 0);
      for (int64_t n = 0; n < 300; ++n) {
        size_t slot;
        ASSERT_TRUE(TakeSlot(*pipeline, slot));
        slots[slot] = n;
        ASSERT_TRUE(PassBatch(*pipeline, slot));
      }
      EXPECT_EQ(ClosePipeline(*pipeline), nullptr);
      ASSERT_EQ(taken.size(), 300u);
      for (int64_t n = 0; n < 300; ++n) EXPECT_EQ(taken[static_cast<size_t>(n)], 3 * n);
    }
  }
}

TEST(Threads, AnExceptionStopsTheBatchesHandedIn) {
  testing::HangWatchdog watchdog{"the pipeline"};
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    std::vector<int64_t> slots(8), taken;
    PipelinePlan plan;
    plan.slots = slots.size();
    plan.threads = threads;
    plan.stages = {{StageKind::kParallel, StageThread::kAnyWorker,
                    [&](size_t slot, int64_t sequence) {
                      if (sequence == 25) throw std::runtime_error("batch 25");
                      slots[slot] += 1;
                      return false;
                    }},
                   {StageKind::kOrdered, StageThread::kAnyWorker, [&](size_t slot, int64_t) {
                      taken.push_back(slots[slot]);
                      return false;
                    }}};
    OpenedPipeline pipeline = OpenPipeline(plan);
    int64_t handed = 0;
    for (size_t slot; handed < 1000 && TakeSlot(*pipeline, slot); ++handed) {
      slots[slot] = handed;
      if (!PassBatch(*pipeline, slot)) break;
    }
    EXPECT_LT(handed, 1000);
    const std::exception_ptr fault = ClosePipeline(*pipeline);
    ASSERT_NE(fault, nullptr);
    EXPECT_THROW(std::rethrow_exception(fault), std::runtime_error);
    ASSERT_EQ(taken.size(), 25u);
    for (int64_t n = 0; n < 25; ++n) EXPECT_EQ(taken[static_cast<size_t>(n)], n + 1);
  }
}

TEST(Threads, RunTogetherRunsOnTheCallerWhenNoThreadStarts) {
  testing::HangWatchdog watchdog{"RunTogether"};
  for (int allowed : {100, 2, 0}) {
    std::atomic<int> next{0}, runs{0};
    std::vector<int> done(1000, 0);
    startsAllowed = allowed;
    RunTogether(
        6,
        [&] {
          ++runs;
          for (int k = next++; k < 1000; k = next++) done[static_cast<size_t>(k)] += 1;
        },
        StartSome);
    EXPECT_EQ(runs, 1 + std::min(allowed, 5));
    EXPECT_EQ(done, std::vector<int>(1000, 1));
  }
}

}  // namespace
}  // namespace sylvaxis
