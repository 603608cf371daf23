// The worker pool under sustained load: its queues never run empty for a long time, and their
// memory must stay bounded by the jobs pending, not grow with every job ever queued.
//
//   pool-test [jobs]

#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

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

}  // namespace
}  // namespace korvane_sig::test

int main(int argc, char** argv) {
  using namespace korvane_sig::test;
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
