// The worker pool's fan-out, and the pool under sustained load: a fan-out runs every piece once,
// finishes on its own thread while every pool thread is blocked, and leaves none of its jobs in
// the queue; the queues, never empty for a long time, hold memory for the pending jobs only.
//
//   pool-test [jobs]     both
//   pool-test fan-out    the fan-out alone

#include <sys/resource.h>
#include <sys/syscall.h>  // IWYU pragma: keep (the SYS_sched_* numbers)
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>  // IWYU pragma: keep (std::chrono::steady_clock, which iwyu credits elsewhere)
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "check.hpp"
#include "pool.hpp"

namespace korvane_sig::test {
namespace {

// Peak resident memory of the process so far, in bytes.
std::size_t peak_rss() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::size_t>(usage.ru_maxrss) * 1024;  // Linux reports KiB
}

// Every job queues its successor before it returns, until `reposts` runs out, so each queue
// holds about `kPending` jobs the whole time and never becomes empty.
struct Load {
  std::atomic<long> reposts{0};
  std::atomic<long> live{0};
  bool urgent = true;
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;

  static void job(void* arg) noexcept {
    auto& load = *static_cast<Load*>(arg);
    if (load.reposts.fetch_sub(1, std::memory_order_relaxed) > 0) {
      Pool::get().post(job, arg, load.urgent);
      return;
    }
    if (load.live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard lock(load.mutex);
      load.done = true;
      load.cv.notify_all();
    }
  }
};

constexpr long kPending = 1000;

void run_load(long jobs, Load& urgent, Load& background) {
  for (Load* load : {&urgent, &background}) {
    load->reposts = jobs;
    load->live = kPending;
  }
  background.urgent = false;
  for (long i = 0; i < kPending; ++i) {
    Pool::get().post(Load::job, &urgent, true);
    Pool::get().post(Load::job, &background, false);
  }
  for (Load* load : {&urgent, &background}) {
    std::unique_lock lock(load->mutex);
    load->cv.wait(lock, [load] { return load->done; });
  }
}

// Holds every pool thread in a job until released, so that nothing else the pool is given starts.
struct Blockers {
  std::mutex mutex;
  std::condition_variable cv;
  std::size_t running = 0;
  bool released = false;

  static void job(void* arg) noexcept {
    auto& b = *static_cast<Blockers*>(arg);
    std::unique_lock lock(b.mutex);
    ++b.running;
    b.cv.notify_all();
    b.cv.wait(lock, [&b] { return b.released; });
    // Under the lock: the test's thread, waiting for none to be running, destroys this after.
    --b.running;
    b.cv.notify_all();
  }
};

// Each piece once, whatever the number of pieces and the pool's size; nothing left in the queue.
void check_fan_out_runs_each_piece() {
  for (std::size_t chunks : {std::size_t{2}, std::size_t{3}, std::size_t{17}, std::size_t{100}}) {
    const std::size_t n = 1000;
    std::vector<std::atomic<int>> runs(chunks);
    std::atomic<std::size_t> covered{0};
    run_chunked(n, chunks, [&](std::size_t chunk, std::size_t begin, std::size_t end) {
      runs[chunk].fetch_add(1);
      covered.fetch_add(end - begin);
    });
    check(std::all_of(runs.begin(), runs.end(), [](const std::atomic<int>& r) { return r == 1; }),
          "every piece of " + std::to_string(chunks) + " runs once");
    check(covered == n, "the pieces of " + std::to_string(chunks) + " cover the range");
    check(Pool::get().queued() == 0,
          "no job of a call of " + std::to_string(chunks) + " pieces left in the queue after it");
  }
}

// With every pool thread blocked, a call runs all its pieces on its own thread and returns; the
// jobs it posted, which never started, are no longer queued, and do not run when the pool frees.
void check_fan_out_with_a_blocked_pool() {
  Pool& pool = Pool::get();
  Blockers blockers;
  pool.post(Blockers::job, &blockers, true, pool.size());
  {
    std::unique_lock lock(blockers.mutex);
    blockers.cv.wait(lock, [&] { return blockers.running == pool.size(); });
  }
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<std::size_t> elsewhere{0};
  std::atomic<std::size_t> pieces{0};
  for (bool urgent : {true, false}) {
    run_chunked(
        64, 8,
        [&](std::size_t, std::size_t, std::size_t) {
          if (std::this_thread::get_id() != caller) elsewhere.fetch_add(1);
          pieces.fetch_add(1);
        },
        urgent);
    check(pool.queued() == 0, std::string("a call's unstarted ") +
                                  (urgent ? "urgent" : "background") +
                                  " jobs are taken out of the queue");
  }
  check(pieces == 16, "both calls ran all their pieces while the pool was blocked");
  check(elsewhere == 0, "the pieces ran on the calling thread");
  {
    std::lock_guard lock(blockers.mutex);
    blockers.released = true;
  }
  blockers.cv.notify_all();
  {
    std::unique_lock lock(blockers.mutex);
    blockers.cv.wait(lock, [&] { return blockers.running == 0; });
  }
  // A job that had stayed queued would run now, on a freed thread, and find its call gone.
  run_chunked(pool.size() * 4, pool.size() * 4, [](std::size_t, std::size_t, std::size_t) {});
  check(pool.queued() == 0, "the queue is empty once the pool is free again");
}

void nothing(void* /*arg*/) noexcept {}

// Blocks every pool thread, then frees them; the pool has then just run work on all its threads.
void occupy_and_free_the_pool(const std::function<void()>& while_blocked) {
  Pool& pool = Pool::get();
  Blockers blockers;
  pool.post(Blockers::job, &blockers, true, pool.size());
  {
    std::unique_lock lock(blockers.mutex);
    blockers.cv.wait(lock, [&] { return blockers.running == pool.size(); });
  }
  while_blocked();
  {
    std::lock_guard lock(blockers.mutex);
    blockers.released = true;
  }
  blockers.cv.notify_all();
  std::unique_lock lock(blockers.mutex);
  blockers.cv.wait(lock, [&] { return blockers.running == 0; });
}

// A two-piece call that takes only idle threads; returns how many of its pieces ran elsewhere.
// With `expect_helper` the caller's piece waits (a while at most) for the other to start
// elsewhere, so that a helper that was queued always gets its piece; without, the caller's piece
// checks that nothing was queued.
std::size_t pieces_elsewhere_of_an_idle_only_call(bool expect_helper) {
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<std::size_t> elsewhere{0};
  std::mutex mutex;
  std::condition_variable started;
  run_chunked(
      2, 2,
      [&](std::size_t, std::size_t, std::size_t) {
        if (std::this_thread::get_id() != caller) {
          std::lock_guard lock(mutex);
          elsewhere.fetch_add(1);
          started.notify_all();
          return;
        }
        if (!expect_helper) {
          check(Pool::get().queued() == 0, "a call that takes only idle threads queues no job");
          return;
        }
        std::unique_lock lock(mutex);
        started.wait_for(lock, std::chrono::seconds(2), [&] { return elsewhere > 0; });
      },
      true, NoLeave{}, true);
  return elsewhere;
}

// Calls that take only idle threads get none while the pool is busy, none just after work that
// filled the pool, none when their callers and helpers would outnumber the pool's threads, and
// one once the pool has been quiet for a while (20 ms); helpers themselves do not hold off the
// next call.
void check_idle_only_calls() {
  Pool& pool = Pool::get();
  if (pool.size() < 2) return;  // a pool of one thread is never cut
  occupy_and_free_the_pool([&] {
    check(pool.post_to_idle(nothing, nullptr, 1) == 0,
          "nothing is posted to a pool whose threads are all busy");
    check(pieces_elsewhere_of_an_idle_only_call(false) == 0,
          "a call that takes only idle threads runs every piece itself while the pool is busy");
  });
  // A few milliseconds on, so that the threads that were blocked are idle again; the check holds
  // only while the call comes well within the quiet time.
  const auto freed = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  const std::size_t just_after = pool.post_to_idle(nothing, nullptr, 1);
  if (std::chrono::steady_clock::now() - freed < std::chrono::milliseconds(15)) {
    check(just_after == 0, "nothing is posted just after work that filled the pool");
  } else {
    std::printf("pool-test: the call just after the pool was full came too late to check\n");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // quiet for longer than 20 ms
  {
    // As many callers as the pool has threads: a helper would be one thread too many.
    std::vector<std::unique_ptr<Pool::IdleOnlyCall>> callers;
    for (std::size_t i = 0; i < pool.size(); ++i)
      callers.push_back(std::make_unique<Pool::IdleOnlyCall>(pool));
    check(pool.post_to_idle(nothing, nullptr, 1) == 0,
          "no helper when callers and helpers would outnumber the pool's threads");
  }
  check(pieces_elsewhere_of_an_idle_only_call(true) >= 1,
        "a call that takes only idle threads gets one once the pool has been quiet");
  if (pool.size() >= 3) {
    // Two helpers at once, then at once another: helpers are not work that holds off the next.
    Blockers helpers;
    check(pool.post_to_idle(Blockers::job, &helpers, 2) == 2, "two helpers are posted");
    {
      std::unique_lock lock(helpers.mutex);
      helpers.cv.wait(lock, [&] { return helpers.running == 2; });
      helpers.released = true;
    }
    helpers.cv.notify_all();
    {
      std::unique_lock lock(helpers.mutex);
      helpers.cv.wait(lock, [&] { return helpers.running == 0; });
    }
    check(pool.post_to_idle(nothing, nullptr, 1) == 1,
          "helpers that ran side by side do not hold off the next helper");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the helper posted last has run
  check(pool.queued() == 0, "no helper is left in the queue");
}

#if defined(__linux__) && defined(SYS_sched_getattr)
// Each pool thread asks for an 8 ms slice. A kernel without slices of its own choosing reports
// the same for the pool's threads as for this one.
struct SchedAttr {
  std::uint32_t size, policy;
  std::uint64_t flags;
  std::int32_t nice;
  std::uint32_t priority;
  std::uint64_t runtime, deadline, period;
};

std::uint64_t slice_of_this_thread() {
  SchedAttr attr{};
  if (syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0U) != 0) return 0;
  return attr.runtime;
}

// Whether this thread may set its scheduling attributes, unchanged.
bool may_set_own_slice() {
  SchedAttr attr{};
  if (syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0U) != 0) return false;
  attr.size = sizeof attr;
  attr.flags &= 0x01;
  return syscall(SYS_sched_setattr, 0, &attr, 0U) == 0;
}

void check_pool_threads_ask_for_long_slices() {
  struct Probe {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::uint64_t> slices;
    static void job(void* arg) noexcept {
      auto& probe = *static_cast<Probe*>(arg);
      std::lock_guard lock(probe.mutex);
      probe.slices.push_back(slice_of_this_thread());
      probe.cv.notify_all();
    }
  } probe;
  Pool::get().post(Probe::job, &probe, true);
  {
    std::unique_lock lock(probe.mutex);
    probe.cv.wait(lock, [&] { return !probe.slices.empty(); });
  }
  const std::uint64_t mine = slice_of_this_thread();
  std::printf("pool-test: slice of this thread %llu ns, of a pool thread %llu ns\n",
              static_cast<unsigned long long>(mine),
              static_cast<unsigned long long>(probe.slices[0]));
  // Where the kernel reports slices and lets a thread set its own (a sandbox may refuse the call,
  // which the pool allows for), a pool thread has 8 ms.
  if (mine != 0 && may_set_own_slice()) {
    check(probe.slices[0] == 8'000'000, "a pool thread runs with an 8 ms slice");
  }
}
#endif

}  // namespace
}  // namespace korvane_sig::test

int main(int argc, char** argv) {
  using namespace korvane_sig::test;
  check_fan_out_runs_each_piece();
  check_fan_out_with_a_blocked_pool();
  check_idle_only_calls();
#if defined(__linux__) && defined(SYS_sched_getattr)
  check_pool_threads_ask_for_long_slices();
#endif
  if (argc > 1 && std::string(argv[1]) == "fan-out") return report("pool-test");

  const long jobs = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 2'000'000;
  std::printf("pool-test: %ld jobs through each queue, pool of %zu threads\n", jobs,
              korvane_sig::Pool::get().size());

  {
    Load warm_urgent, warm_background;  // threads, arenas and queue blocks in place first
    run_load(10'000, warm_urgent, warm_background);
  }
  const std::size_t before = peak_rss();
  Load urgent, background;
  run_load(jobs, urgent, background);
  const std::size_t growth = peak_rss() - before;
  std::printf("pool-test: peak resident memory grew by %zu KiB\n", growth / 1024);
  // A queue that kept every job it ever held would need 16 bytes a job: 32 MB for two million.
  // What is pending (2 000 jobs) takes a few pages.
  check(growth < 4 * 1024 * 1024, "queue memory is bounded by the pending jobs (grew by " +
                                      std::to_string(growth / 1024) + " KiB)");
  return report("pool-test");
}
