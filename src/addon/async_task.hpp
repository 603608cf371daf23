// Work for a promise that runs on the worker pool and settles on its JavaScript thread.
#pragma once

#include <node_api.h>

#include <memory>

#include "error.hpp"

namespace korvane_sig {

/**
 * A pending promise's resolving functions, held by references. A napi_deferred would do, but the
 * host frees one only when it is settled, and once a worker's environment is stopping nothing can
 * be settled any more: each call in flight when a worker was terminated kept its deferred for
 * good. References go away with their environment.
 */
class Settlement {
 public:
  /** A new pending promise in `promise`, and the means to settle it. */
  static Result<Settlement> create(napi_env env, napi_value* promise);

  /** Resolves the promise with the outcome's value or rejects it with its error, and lets go of
   * it. */
  void settle(napi_env env, Result<napi_value> outcome);
  /** Lets go of a promise that was never handed out, without settling it. */
  void release(napi_env env) noexcept;

 private:
  void finish(napi_env env, napi_ref with, napi_value value);

  napi_ref resolve_ = nullptr;
  napi_ref reject_ = nullptr;
};

/**
 * One asynchronous call. It owns copies of everything `execute` reads, and never a JavaScript
 * value, so nothing the caller does after the call returns can reach it.
 */
class AsyncTask {
 public:
  AsyncTask() = default;
  AsyncTask(const AsyncTask&) = delete;
  AsyncTask& operator=(const AsyncTask&) = delete;
  virtual ~AsyncTask() = default;

  /**
   * The work, on a pool thread: no Node-API. If it throws (it ran out of memory), the promise is
   * rejected with the out-of-memory record.
   */
  virtual void execute() = 0;

  /** On the JavaScript thread once `execute` has run: what the promise resolves with. */
  virtual Result<napi_value> complete(napi_env env) = 0;
};

/**
 * Returns a new promise and queues `task` on the worker pool; the promise is settled on this
 * environment's thread with the task's outcome. While tasks are in flight the event loop stays
 * alive. When the environment ends first (a worker terminated, the process exiting), the task is
 * dropped when it finishes and its promise is never settled.
 */
Result<napi_value> queue_async_task(napi_env env, std::unique_ptr<AsyncTask> task);

}  // namespace korvane_sig
