#include "pool.hpp"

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
  std::size_t queued = 0;
  {
    LockGuard lock(mutex_);
    std::deque<Job>& queue = urgent ? urgent_ : background_;
    try {
      for (; queued < copies; ++queued) queue.push_back({fn, arg});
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
#endif
}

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
  for (;;) {
    Job job;
    {
      UniqueLock lock(mutex_);
      ready_.wait(lock, [this] { return !urgent_.empty() || !background_.empty(); });
      // Urgent jobs first, but a waiting background job is taken at least every few picks, so
      // that a steady stream of urgent work can slow background work but never stop it.
      constexpr unsigned kUrgentPerBackground = 8;
      const bool background =
          !background_.empty() && (urgent_.empty() || urgent_streak_ >= kUrgentPerBackground);
      urgent_streak_ = background ? 0 : urgent_streak_ + 1;
      std::deque<Job>& queue = background ? background_ : urgent_;
      job = queue.front();
      queue.pop_front();
      urgent_waiting_.store(!urgent_.empty(), std::memory_order_relaxed);
    }
    job.fn(job.arg);
  }
#endif
}

}  // namespace korvane_sig
