// The process-wide worker pool for pairing and multi-scalar work.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace korvane_sig {

/**
 * One pool of threads per process, made by the first call of `get` (from any thread or
 * environment) and kept until the process ends. Jobs wait in two queues, each taken in order:
 * urgent jobs, which a JavaScript thread is blocked on, and background jobs (see `post`). Jobs
 * never call Node-API and never throw. Whatever a job reads must outlive it: a caller either
 * waits until each of its jobs has handed back (HandBack), or shares its state with the jobs so
 * that the last one to finish releases it (run_chunked).
 */
class Pool {
 public:
  using JobFunction = void (*)(void* arg) noexcept;

  static Pool& get();

  /** Number of worker threads: the processors this process may run on, at least one. */
  std::size_t size() const { return size_; }

  /**
   * Queues one run of `fn(arg)`. Jobs that a JavaScript thread is blocked on (`urgent`) are taken
   * before background jobs (the multiplications of asynchronous aggregation); each kind is taken
   * in turn.
   */
  void post(JobFunction fn, void* arg, bool urgent = true);

 private:
  struct Job {
    JobFunction fn;
    void* arg;
  };

  explicit Pool(std::size_t size);
  void work() noexcept;

  std::size_t size_;
  std::mutex mutex_;
  std::condition_variable ready_;
  // A deque gives back its storage as jobs are taken, so a queue that never runs empty under
  // sustained load holds only what is pending.
  std::deque<Job> urgent_;
  std::deque<Job> background_;
  unsigned urgent_streak_ = 0;  // urgent jobs taken since the last background one
};

/**
 * Where a call's jobs hand their results back, in order of arrival. The caller pops exactly as
 * many results as it posted jobs; a job must not touch the HandBack after its push.
 */
template <class T>
class HandBack {
 public:
  void push(T value) {
    // Notified under the lock: once the caller has popped the last result it may destroy this
    // object, and by then the pushing thread is done with it.
    std::lock_guard lock(mutex_);
    arrived_.push_back(std::move(value));
    cv_.notify_one();
  }

  T pop() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return taken_ < arrived_.size(); });
    return std::move(arrived_[taken_++]);
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<T> arrived_;
  std::size_t taken_ = 0;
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

/**
 * Runs `fn(chunk, begin, end)` for each of `chunks` pieces of [0, n). The calling thread claims
 * pieces too, so the work goes on even while the pool is busy with other calls, and it returns as
 * soon as every piece is done: a job that starts after that finds nothing left and only lets go
 * of the shared state, so the caller never waits for jobs that did no work. A pool job takes one
 * piece, then queues its successor, so other calls' jobs get their turn between pieces; a call
 * keeps at most as many jobs as it first posted (one fewer than the pool's threads), so with the
 * calling thread it never takes more threads than the pool has. `fn` must not throw and must not
 * call Node-API.
 */
template <class Fn>
void run_chunked(std::size_t n, std::size_t chunks, Fn&& fn, bool urgent = true) {
  if (chunks <= 1) {
    fn(std::size_t{0}, std::size_t{0}, n);
    return;
  }
  struct Shared {
    Fn* fn = nullptr;
    std::size_t n = 0;
    std::size_t chunks = 0;
    bool urgent = true;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> unfinished{0};
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;

    // Claims and runs one piece; false when none is left.
    bool run_one(const std::shared_ptr<Shared>* successor_of) {
      const std::size_t chunk = next.fetch_add(1, std::memory_order_relaxed);
      if (chunk >= chunks) return false;
      (*fn)(chunk, chunk * n / chunks, (chunk + 1) * n / chunks);
      // Queued after the piece, not before: a call never has more jobs running than it posted
      // at the start, so it does not take more threads than the pool has.
      if (successor_of != nullptr && next.load(std::memory_order_relaxed) < chunks) {
        Pool::get().post(run_job, new std::shared_ptr<Shared>(*successor_of), urgent);
      }
      if (unfinished.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::lock_guard lock(mutex);
        done = true;
        cv.notify_all();
      }
      return true;
    }

    static void run_job(void* arg) noexcept {
      std::unique_ptr<std::shared_ptr<Shared>> hold(static_cast<std::shared_ptr<Shared>*>(arg));
      (*hold)->run_one(hold.get());
    }
  };
  auto shared = std::make_shared<Shared>();
  shared->fn = &fn;
  shared->n = n;
  shared->chunks = chunks;
  shared->urgent = urgent;
  shared->unfinished.store(chunks, std::memory_order_relaxed);

  Pool& pool = Pool::get();
  const std::size_t jobs = (chunks < pool.size() ? chunks : pool.size()) - 1;
  for (std::size_t j = 0; j < jobs; ++j) {
    pool.post(Shared::run_job, new std::shared_ptr<Shared>(shared), urgent);
  }
  while (shared->run_one(nullptr)) {
  }
  std::unique_lock lock(shared->mutex);
  shared->cv.wait(lock, [&] { return shared->done; });
}

}  // namespace korvane_sig
