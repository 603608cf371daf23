// The process-wide worker pool for pairing and multi-scalar work.
#pragma once

#include <atomic>
#include <cstddef>  // IWYU pragma: keep (std::size_t, which iwyu credits to <cstdlib>)
#include <cstdint>
#include <cstdlib>  // IWYU pragma: keep (std::abort, in the build without threads)
#include <deque>
#include <new>
#include <optional>

// KORVANE_SIG_NO_THREADS builds for a C++ library without threads (libc++ for wasm32-wasi has no
// std::thread, std::mutex or std::condition_variable): the pool then has no thread of its own,
// its size is one, and `post` runs each job at once on the calling thread.
#if !defined(KORVANE_SIG_NO_THREADS)
#include <condition_variable>
#include <mutex>
#endif

namespace korvane_sig {

#if defined(KORVANE_SIG_NO_THREADS)
/** With no threads nothing can contend: a lock that does nothing. */
struct Mutex {
  void lock() noexcept {}
  void unlock() noexcept {}
};
struct LockGuard {
  explicit LockGuard(Mutex& /*mutex*/) noexcept {}
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;
  ~LockGuard() = default;
};
using UniqueLock = LockGuard;
/** With no other thread to change it, a condition that does not hold yet never will. */
struct ConditionVariable {
  void notify_one() noexcept {}
  void notify_all() noexcept {}
  template <class Predicate>
  void wait(UniqueLock& /*lock*/, Predicate ready) {
    if (!ready()) std::abort();
  }
};
#else
using Mutex = std::mutex;
using LockGuard = std::lock_guard<std::mutex>;
using UniqueLock = std::unique_lock<std::mutex>;
using ConditionVariable = std::condition_variable;
#endif

/**
 * One pool of threads per process, made by the first call of `get` (from any thread or
 * environment) and kept until the process ends. Jobs wait in two queues, each taken in order:
 * urgent jobs, which a JavaScript thread is blocked on, and background jobs (see `post`). Jobs
 * never call Node-API and never throw. Whatever a job reads must outlive it: run_chunked, the one
 * fan-out over the pool, waits for each of its jobs that has started and takes back the others.
 * On Linux each thread asks the kernel for a long time slice, so that a JavaScript thread waking
 * on a processor that a pool thread holds takes it at once (see pool.cpp).
 */
class Pool {
 public:
  using JobFunction = void (*)(void* arg) noexcept;

  static Pool& get();

  /**
   * Number of worker threads: the processors this process may run on, at least one. Fewer while
   * threads could not be started (out of memory); `get` starts the missing ones.
   */
  std::size_t size() const { return size_.load(std::memory_order_relaxed); }

  /**
   * Queues `copies` runs of `fn(arg)`. Jobs that a JavaScript thread is blocked on (`urgent`) are
   * taken before background jobs (the multiplications of asynchronous aggregation); each kind is
   * taken in turn. Returns how many were queued: fewer only when the queue could not grow.
   */
  std::size_t post(JobFunction fn, void* arg, bool urgent = true, std::size_t copies = 1) noexcept;

  /**
   * post of urgent jobs, but only to threads that are idle now and likely to stay so: no more
   * copies than threads idle at this moment, and none while anything is queued, while the pool runs
   * other work (jobs from `post`), less than 20 ms after work that ran on more than one pool thread
   * at once ended (a single asynchronous call does not hold off the next), or when the callers
   * inside IdleOnlyCall scopes, the helpers running and these copies would be more threads than the
   * pool has. Never a job that would wait in the queue, or compete for a processor with other work
   * that has just paused. May queue none. For threads outside the pool (a job of its own would
   * count as load), inside an IdleOnlyCall.
   */
  std::size_t post_to_idle(JobFunction fn, void* arg, std::size_t copies) noexcept;

  /** Takes the jobs with this `arg` that no thread has started out of the queues; returns how
   * many there were. */
  std::size_t withdraw(void* arg);

  /** Whether urgent jobs are waiting for a thread. */
  bool urgent_waiting() const { return urgent_waiting_.load(std::memory_order_relaxed); }

  /** Jobs waiting in the queues. */
  std::size_t queued();

  /** Counts a caller that may hand pieces to idle threads, for as long as it exists. */
  class IdleOnlyCall {
   public:
    explicit IdleOnlyCall(Pool& pool) : pool_(pool) {
      pool_.idle_only_calls_.fetch_add(1, std::memory_order_relaxed);
    }
    IdleOnlyCall(const IdleOnlyCall&) = delete;
    IdleOnlyCall& operator=(const IdleOnlyCall&) = delete;
    ~IdleOnlyCall() { pool_.idle_only_calls_.fetch_sub(1, std::memory_order_relaxed); }

   private:
    Pool& pool_;
  };

 private:
  struct Job {
    JobFunction fn;
    void* arg;
    bool load;  // posted by `post`: work that keeps the pool busy (post_to_idle's helpers are not)
  };

  explicit Pool(std::size_t size);
  void work() noexcept;
  /** Queues up to `copies` jobs; with `idle_only`, as post_to_idle says. Threaded build only. */
  std::size_t enqueue(JobFunction fn, void* arg, bool urgent, std::size_t copies,
                      bool idle_only) noexcept;
  /** Starts threads until there are `wanted_`, or until one cannot be started. */
  void start_threads() noexcept;

  const std::size_t wanted_;
  std::atomic<std::size_t> size_{0};
  // Unused without threads (KORVANE_SIG_NO_THREADS), like urgent_streak_.
  [[maybe_unused]] Mutex start_mutex_;
  Mutex mutex_;
  [[maybe_unused]] ConditionVariable ready_;
  // A deque gives back its storage as jobs are taken, so a queue that never runs empty under
  // sustained load holds only what is pending.
  std::deque<Job> urgent_;
  std::deque<Job> background_;
  [[maybe_unused]] unsigned urgent_streak_ = 0;  // urgent jobs taken since the last background one
  [[maybe_unused]] std::size_t idle_ = 0;        // threads waiting for a job; under mutex_
  // Jobs from `post` running; whether more than one has run at once since none was running; and
  // when such load last ended (the steady clock's nanoseconds). Under mutex_.
  [[maybe_unused]] std::size_t load_running_ = 0;
  [[maybe_unused]] bool load_spread_ = false;
  [[maybe_unused]] std::int64_t load_finished_ns_ = 0;
  [[maybe_unused]] std::size_t helpers_running_ = 0;  // jobs from post_to_idle; under mutex_
  std::atomic<std::size_t> idle_only_calls_{0};       // callers inside an IdleOnlyCall
  std::atomic<bool> urgent_waiting_{false};
};

/** Chunks for `n` items: each at least `min_per_chunk`, at most `max_per_chunk` when possible,
 * and no more chunks than pool threads unless the size limit needs them. One chunk with a pool of
 * one thread: there, cutting only adds work. */
inline std::size_t chunk_count(std::size_t n, std::size_t min_per_chunk,
                               std::size_t max_per_chunk) {
  const std::size_t threads = Pool::get().size();
  if (threads == 1) return 1;
  std::size_t chunks = n / (min_per_chunk > 0 ? min_per_chunk : 1);
  if (chunks > threads) chunks = threads;
  const std::size_t needed = max_per_chunk > 0 ? (n + max_per_chunk - 1) / max_per_chunk : 0;
  if (chunks < needed) chunks = needed;
  return chunks > 0 ? chunks : 1;
}

/** What a thread of a fan-out does after its last piece, by default: nothing. */
struct NoLeave {
  void operator()() const noexcept {}
};

/**
 * Runs `fn(chunk, begin, end)` for each of `chunks` pieces of [0, n), on the calling thread and on
 * pool jobs side by side: each claims pieces one at a time until none is left, and a thread that
 * ran pieces then runs `leave()` before it leaves the call. The call posts at most one job fewer
 * than the pool has threads, so with the calling thread it takes no more threads than the pool
 * has. When no piece is left, the jobs that no thread has started yet are taken back out of the
 * queue, and the call waits only for pieces that are running: it never waits for a pool that is
 * busy elsewhere, and leaves nothing behind in the queue. A background job (`urgent` false)
 * stops claiming pieces while urgent jobs wait for a thread, and queues itself again; its caller
 * goes on. `fn` and `leave` must not call Node-API. A piece that throws (it ran out of memory)
 * stops the call: no piece starts after it, and once the pieces that were running are done the
 * caller gets std::bad_alloc, on its own thread; nothing crosses a pool thread. With `idle_only`
 * (an urgent call from a thread outside the pool) the call takes only threads that are idle and
 * likely to stay so (Pool::post_to_idle), and none otherwise: the caller then runs every piece
 * itself, at once, instead of waiting for one.
 */
template <class Fn, class Leave = NoLeave>
void run_chunked(std::size_t n, std::size_t chunks, Fn&& fn, bool urgent = true,
                 const Leave& leave = Leave{}, bool idle_only = false) {
  if (chunks <= 1) {
    fn(std::size_t{0}, std::size_t{0}, n);  // an exception is already on the caller's thread
    leave();
    return;
  }
  struct Call {
    Fn* fn = nullptr;
    const Leave* leave = nullptr;
    std::size_t n = 0;
    std::size_t chunks = 0;
    bool urgent = true;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    Mutex mutex;
    ConditionVariable cv;
    std::size_t unfinished = 0;  // jobs posted and neither finished nor withdrawn; under `mutex`
    bool closed = false;         // no piece left for the caller; under `mutex`

    void run_pieces(bool yield_to_urgent) {
      bool ran = false;
      // At least one piece each time, so that background work goes on under any urgent load.
      for (;;) {
        const std::size_t chunk = next.fetch_add(1, std::memory_order_relaxed);
        if (chunk >= chunks) break;
        ran = true;
        try {
          (*fn)(chunk, chunk * n / chunks, (chunk + 1) * n / chunks);
        } catch (...) {
          failed.store(true, std::memory_order_relaxed);
          next.store(chunks, std::memory_order_relaxed);  // no piece starts after this one
          break;
        }
        if (yield_to_urgent && Pool::get().urgent_waiting()) break;
      }
      if (ran) (*leave)();
    }

    static void job(void* arg) noexcept {
      Call& call = *static_cast<Call*>(arg);
      call.run_pieces(!call.urgent);
      LockGuard lock(call.mutex);
      // A background job that gave way to urgent ones queues itself again while pieces are left,
      // so that the call gets its threads back. Before the caller closes the call: it then takes
      // the job back with the others that have not started.
      // If it cannot be queued, the caller runs what is left.
      if (!call.closed && call.next.load(std::memory_order_relaxed) < call.chunks &&
          Pool::get().post(job, arg, call.urgent) == 1) {
        return;
      }
      // Notified under the lock: once it sees no job unfinished the caller may return and destroy
      // `call`, and by then this thread is done with it.
      if (--call.unfinished == 0) call.cv.notify_one();
    }
  };
  Call call;
  call.fn = &fn;
  call.leave = &leave;
  call.n = n;
  call.chunks = chunks;
  call.urgent = urgent;

  Pool& pool = Pool::get();
  std::optional<Pool::IdleOnlyCall> counted;
  if (idle_only) counted.emplace(pool);
  const std::size_t wanted = (chunks < pool.size() ? chunks : pool.size()) - 1;
  // Posted under the lock, so that no job can finish before it is counted.
  std::size_t jobs = 0;
  {
    LockGuard lock(call.mutex);
    jobs = wanted == 0 ? 0
           : idle_only ? pool.post_to_idle(Call::job, &call, wanted)
                       : pool.post(Call::job, &call, urgent, wanted);
    call.unfinished = jobs;
  }
  call.run_pieces(false);
  {
    LockGuard lock(call.mutex);
    call.closed = true;
  }
  const std::size_t withdrawn = jobs > 0 ? pool.withdraw(&call) : 0;
  UniqueLock lock(call.mutex);
  call.unfinished -= withdrawn;
  call.cv.wait(lock, [&] { return call.unfinished == 0; });
  if (call.failed.load(std::memory_order_relaxed)) throw std::bad_alloc();
}

}  // namespace korvane_sig
