#include "pool.hpp"

#include <chrono>  // IWYU pragma: keep (std::chrono::steady_clock, which iwyu credits elsewhere)
#include <cstdint>
#include <exception>
#include <new>
#if !defined(KORVANE_SIG_NO_THREADS)
#include <thread>
#endif

#if defined(_WIN32)
#include <bit>
#include <cstdint>

#include <windows.h>
#else
#if defined(__linux__)
#include <sched.h>
#include <sys/syscall.h>  // IWYU pragma: keep (the SYS_sched_* numbers)
#endif
#include <unistd.h>
#endif

namespace korvane_sig {

namespace {

// The processors this process may run on: the affinity mask, so that `taskset` limits the pool
// as it limits `nproc`; otherwise the processors online.
std::size_t available_processors() {
#if defined(KORVANE_SIG_NO_THREADS)
  return 1;
#elif defined(_WIN32)
  // The process's affinity mask, which `start /affinity` limits. A process in more than one
  // processor group sees only its own group's processors here, which bounds the pool at 64.
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0) {
    const int count = std::popcount(static_cast<std::uint64_t>(process));
    if (count > 0) return static_cast<std::size_t>(count);
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? hardware : 1;
#else
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::size_t>(count);
  }
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  if (online > 0) return static_cast<std::size_t>(online);
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? hardware : 1;
#endif
}

#if defined(__linux__) && defined(SYS_sched_getattr) && defined(SYS_sched_setattr)
// The first fields of the kernel's struct sched_attr (its first version, 48 bytes); the C library
// has no wrapper for the calls on every system that runs the add-on.
struct SchedAttr {
  std::uint32_t size;
  std::uint32_t policy;
  std::uint64_t flags;
  std::int32_t nice;
  std::uint32_t priority;
  std::uint64_t runtime;  // for the fair policies: the time slice asked for, in nanoseconds
  std::uint64_t deadline;
  std::uint64_t period;
};
static_assert(sizeof(SchedAttr) == 48);
#endif

#if !defined(KORVANE_SIG_NO_THREADS)
// Pool threads run long stretches of arithmetic and are never in a hurry to start, while a
// JavaScript thread sleeps between short turns of its event loop and is. With every processor
// running a pool thread, the kernel (Linux 6.12 and later) lets a waking thread take a processor
// at once only from a thread whose time slice is longer than its own; otherwise the waking thread
// waits for the running slice to end, milliseconds of event-loop delay. So each pool thread asks
// for a slice longer than the default (0.75 to 3 ms by the number of processors). Its share of the
// processors is unchanged: that follows the nice value, which stays as it is. Older kernels
// ignore the slice; a failure (a sandbox refusing the call) leaves the thread as it was. A longer
// slice is also how long a busy thread that shares a processor with a pool thread may wait for
// it, so it is no longer than it needs to be.
void ask_for_long_slices() noexcept {
#if defined(__linux__) && defined(SYS_sched_getattr) && defined(SYS_sched_setattr)
  constexpr std::uint64_t kSliceNs = 8'000'000;
  SchedAttr attr{};
  if (syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0U) != 0) return;
  // Only the fair policies have slices; a thread that inherited a real-time policy keeps it.
  if (attr.policy != SCHED_OTHER && attr.policy != SCHED_BATCH) return;
  constexpr std::uint64_t kResetOnFork = 0x01;  // the only flag to keep; the others need more
  attr.size = sizeof attr;
  attr.flags &= kResetOnFork;
  attr.runtime = kSliceNs;
  syscall(SYS_sched_setattr, 0, &attr, 0U);
#endif
}

// Work that paused less than this long ago is likely to resume soon, as a stream of batches does
// between calls: a helper started now would share a processor with it.
constexpr std::int64_t kQuietBeforeHelpingNs = 20'000'000;

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
#endif

}  // namespace

Pool& Pool::get() {
  // Never destroyed: worker threads may still be waiting for work while the process exits.
  static Pool* const pool = new Pool(available_processors());
  if (pool->size() < pool->wanted_) pool->start_threads();
  return *pool;
}

// A pool of fewer threads when no more can be started for now, and the rest started by a later
// `get`; none started is an error, thrown before any thread could see this pool (the next `get`
// tries again).
Pool::Pool(std::size_t size) : wanted_(size) {
  start_threads();
  if (this->size() == 0) throw std::bad_alloc();
}

void Pool::start_threads() noexcept {
#if defined(KORVANE_SIG_NO_THREADS)
  // The calling thread is the pool's one thread: `post` runs each job on it.
  size_.store(1, std::memory_order_relaxed);
#else
  LockGuard lock(start_mutex_);
  while (size() < wanted_) {
    try {
      std::thread([this] { work(); }).detach();
    } catch (const std::exception&) {
      return;
    }
    size_.fetch_add(1, std::memory_order_relaxed);
  }
#endif
}

std::size_t Pool::post(JobFunction fn, void* arg, bool urgent, std::size_t copies) noexcept {
#if defined(KORVANE_SIG_NO_THREADS)
  // No thread would ever take a queued job: each copy runs now, on the calling thread.
  static_cast<void>(urgent);
  for (std::size_t i = 0; i < copies; ++i) fn(arg);
  return copies;
#else
  return enqueue(fn, arg, urgent, copies, false);
#endif
}

std::size_t Pool::post_to_idle([[maybe_unused]] JobFunction fn, [[maybe_unused]] void* arg,
                               [[maybe_unused]] std::size_t copies) noexcept {
#if defined(KORVANE_SIG_NO_THREADS)
  return 0;  // no thread is ever idle: the caller does the work
#else
  return enqueue(fn, arg, true, copies, true);
#endif
}

#if !defined(KORVANE_SIG_NO_THREADS)
std::size_t Pool::enqueue(JobFunction fn, void* arg, bool urgent, std::size_t copies,
                          bool idle_only) noexcept {
  std::size_t queued = 0;
  {
    LockGuard lock(mutex_);
    if (idle_only) {
      // The threads in use: the callers of such calls (this one too), the helpers already
      // running, and as many as these copies would wake; no more than the pool has, which is the
      // number of processors.
      const std::size_t in_use =
          idle_only_calls_.load(std::memory_order_relaxed) + helpers_running_ + copies;
      const bool quiet = urgent_.empty() && background_.empty() && load_running_ == 0 &&
                         in_use <= size() && now_ns() - load_finished_ns_ >= kQuietBeforeHelpingNs;
      if (!quiet) copies = 0;
      if (copies > idle_) copies = idle_;
    }
    std::deque<Job>& queue = urgent ? urgent_ : background_;
    try {
      for (; queued < copies; ++queued) queue.push_back({fn, arg, !idle_only});
    } catch (const std::bad_alloc&) {
      // The copies queued stay; the caller learns how many.
    }
    urgent_waiting_.store(!urgent_.empty(), std::memory_order_relaxed);
  }
  // One wake for all the copies: the threads woken take them without a wake each.
  if (queued == 1) {
    ready_.notify_one();
  } else if (queued > 1) {
    ready_.notify_all();
  }
  return queued;
}
#endif

std::size_t Pool::withdraw(void* arg) {
  LockGuard lock(mutex_);
  std::size_t taken = 0;
  for (std::deque<Job>* queue : {&urgent_, &background_}) {
    taken += std::erase_if(*queue, [arg](const Job& job) { return job.arg == arg; });
  }
  urgent_waiting_.store(!urgent_.empty(), std::memory_order_relaxed);
  return taken;
}

std::size_t Pool::queued() {
  LockGuard lock(mutex_);
  return urgent_.size() + background_.size();
}

void Pool::work() noexcept {
#if defined(KORVANE_SIG_NO_THREADS)
  // Never started: there are no threads.
#else
  ask_for_long_slices();
  Job job{};
  for (;;) {
    {
      UniqueLock lock(mutex_);
      if (!job.load && job.fn != nullptr) --helpers_running_;
      if (job.load && --load_running_ == 0 && load_spread_) {
        load_finished_ns_ = now_ns();
        load_spread_ = false;
      }
      ++idle_;
      ready_.wait(lock, [this] { return !urgent_.empty() || !background_.empty(); });
      --idle_;
      // Urgent jobs first, but a waiting background job is taken at least every few picks, so
      // that a steady stream of urgent work can slow background work but never stop it.
      constexpr unsigned kUrgentPerBackground = 8;
      const bool background =
          !background_.empty() && (urgent_.empty() || urgent_streak_ >= kUrgentPerBackground);
      urgent_streak_ = background ? 0 : urgent_streak_ + 1;
      std::deque<Job>& queue = background ? background_ : urgent_;
      job = queue.front();
      queue.pop_front();
      if (!job.load) ++helpers_running_;
      if (job.load && ++load_running_ > 1) load_spread_ = true;
      urgent_waiting_.store(!urgent_.empty(), std::memory_order_relaxed);
    }
    job.fn(job.arg);
  }
#endif
}

}  // namespace korvane_sig
