// Work for a promise that runs on the worker pool and settles on its JavaScript thread.
#pragma once

#include <node_api.h>

#include <memory>

#include "error.hpp"

namespace korvane_sig {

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

  /** The work, on a pool thread: no Node-API, no exception. */
  virtual void execute() noexcept = 0;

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
