// A task runs as a background job of the worker pool and hands itself back to its environment
// through a thread-safe function, one per environment. That function's memory belongs to Node.js
// and goes away with the environment, so pool threads reach it only under a lock that its
// finalizer also takes: once the finalizer has run, finished tasks are simply deleted.

#include "async_task.hpp"

#include <mutex>
#include <string_view>

#include "instance.hpp"
#include "pool.hpp"

namespace korvane_sig {

/** An environment's way back to its thread, shared by the environment and its tasks. */
struct TaskSettler {
  std::mutex mutex;
  napi_threadsafe_function function = nullptr;  // null once the environment has let it go
  std::size_t in_flight = 0;                    // JavaScript thread only
};

namespace {

struct Flight {
  std::unique_ptr<AsyncTask> task;
  napi_deferred deferred = nullptr;
  std::shared_ptr<TaskSettler> settler;
};

void settle(napi_env env, napi_value /*js_callback*/, void* /*context*/, void* data) {
  std::unique_ptr<Flight> flight(static_cast<Flight*>(data));
  if (env == nullptr) return;  // the environment is being torn down
  TaskSettler& settler = *flight->settler;
  if (--settler.in_flight == 0) napi_unref_threadsafe_function(env, settler.function);
  Result<napi_value> outcome = flight->task->complete(env);
  if (outcome.ok()) {
    napi_resolve_deferred(env, flight->deferred, outcome.value());
  } else {
    napi_reject_deferred(env, flight->deferred, create_error_value(env, outcome.error()));
  }
}

void release_settler(napi_env /*env*/, void* data, void* /*hint*/) {
  std::unique_ptr<std::shared_ptr<TaskSettler>> holder(
      static_cast<std::shared_ptr<TaskSettler>*>(data));
  std::lock_guard lock((*holder)->mutex);
  (*holder)->function = nullptr;
}

void run_flight(void* data) noexcept {
  std::unique_ptr<Flight> flight(static_cast<Flight*>(data));
  const std::shared_ptr<TaskSettler> settler = flight->settler;
  {
    // Work for an environment that is gone is dropped unstarted, so that it holds up no one.
    std::lock_guard lock(settler->mutex);
    if (settler->function == nullptr) return;
  }
  flight->task->execute();
  std::lock_guard lock(settler->mutex);
  if (settler->function != nullptr &&
      napi_call_threadsafe_function(settler->function, flight.get(), napi_tsfn_nonblocking) ==
          napi_ok) {
    flight.release();  // `settle` owns it now
  }
}

Result<std::shared_ptr<TaskSettler>> settler_of(napi_env env) {
  EnvState* state = env_state(env);
  if (state == nullptr) return Error::status(napi_generic_failure, "Failed to get instance data");
  if (state->settler) return state->settler;

  auto settler = std::make_shared<TaskSettler>();
  napi_value name = nullptr;
  static constexpr std::string_view kName = "korvane_sig::AsyncTask";
  napi_status status = napi_create_string_utf8(env, kName.data(), kName.size(), &name);
  if (status != napi_ok) return Error::status(status, "Failed to name the async work");
  auto* holder = new std::shared_ptr<TaskSettler>(settler);
  status = napi_create_threadsafe_function(env, nullptr, nullptr, name, 0, 1, holder,
                                           release_settler, nullptr, settle, &settler->function);
  if (status != napi_ok) {
    delete holder;
    return Error::status(status, "Failed to create a threadsafe function");
  }
  // Referenced only while tasks are in flight: an idle add-on keeps no event loop alive.
  napi_unref_threadsafe_function(env, settler->function);
  state->settler = settler;
  return settler;
}

}  // namespace

Result<napi_value> queue_async_task(napi_env env, std::unique_ptr<AsyncTask> task) {
  auto settler = settler_of(env);
  if (!settler.ok()) return std::move(settler).error();
  auto flight = std::make_unique<Flight>();
  flight->task = std::move(task);
  flight->settler = std::move(settler).value();

  napi_value promise = nullptr;
  napi_status status = napi_create_promise(env, &flight->deferred, &promise);
  if (status != napi_ok) return Error::status(status, "Failed to create a promise");
  TaskSettler& s = *flight->settler;
  if (s.in_flight++ == 0) napi_ref_threadsafe_function(env, s.function);
  // Background work: jobs that a JavaScript thread is blocked on go first.
  Pool::get().post(run_flight, flight.release(), false);
  return promise;
}

}  // namespace korvane_sig
