// The process-wide worker pool for pairing and multi-scalar work.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace korvane_sig {

/**
 * One pool of threads per process, made by the first call of `get` (from any thread or
 * environment) and kept until the process ends. Jobs of every caller wait in one queue in turn.
 * Jobs never call Node-API and never throw; the caller keeps what a job reads alive until the job
 * has handed back its result (see HandBack).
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
  struct Queue {
    std::vector<Job> jobs;  // FIFO: taken from `head`
    std::size_t head = 0;
    bool empty() const { return head == jobs.size(); }
  };
  Queue urgent_;
  Queue background_;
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

/**
 * Runs `fn(chunk, begin, end)` over [0, n) cut into chunks of at least `min_per_chunk` items, at
 * most one chunk per pool thread. The calling thread claims chunks too, so the work goes on even
 * while the pool is busy with other calls; it returns when every chunk is done. Returns the number
 * of chunks (1 when the range is too small to share, and then `fn` ran on this thread alone).
 * `fn` must not throw and must not call Node-API.
 */
template <class Fn>
std::size_t run_chunked(std::size_t n, std::size_t min_per_chunk, Fn&& fn, bool urgent = true) {
  Pool& pool = Pool::get();
  std::size_t chunks = n / (min_per_chunk > 0 ? min_per_chunk : 1);
  chunks = chunks < pool.size() ? chunks : pool.size();
  if (chunks <= 1) {
    fn(std::size_t{0}, std::size_t{0}, n);
    return 1;
  }
  struct Call {
    Fn* fn = nullptr;
    std::size_t n = 0;
    std::size_t chunks = 0;
    std::atomic<std::size_t> next{0};
    HandBack<bool> done;

    void claim_all() {
      for (;;) {
        const std::size_t chunk = next.fetch_add(1, std::memory_order_relaxed);
        if (chunk >= chunks) return;
        (*fn)(chunk, chunk * n / chunks, (chunk + 1) * n / chunks);
      }
    }
  };
  Call call;
  call.fn = &fn;
  call.n = n;
  call.chunks = chunks;
  auto job = [](void* arg) noexcept {
    auto& c = *static_cast<Call*>(arg);
    c.claim_all();
    c.done.push(true);
  };
  for (std::size_t j = 1; j < chunks; ++j) pool.post(job, &call, urgent);
  call.claim_all();
  for (std::size_t j = 1; j < chunks; ++j) call.done.pop();
  return chunks;
}

}  // namespace korvane_sig
