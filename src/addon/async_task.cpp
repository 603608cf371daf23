// A task runs as a background job of the worker pool and hands itself back to its environment
// through a thread-safe function, one per environment. That function's memory belongs to Node.js
// and goes away with the environment, so pool threads reach it only under a lock that its
// finalizer also takes: once the finalizer has run, finished tasks are simply deleted.

#include "async_task.hpp"

#include <string_view>

#include "instance.hpp"
#include "pool.hpp"

namespace korvane_sig {

// --- promises ------------------------------------------------------------------------------------

namespace {

// `new Promise(executor)` calls this at once with the resolving functions. Their handles live only
// as long as this call, so the references are made here, kept in the environment's state until the
// construction returns. Calls at any other time (an executor kept by some code and called later)
// are ignored.
napi_value promise_executor(napi_env env, napi_callback_info info) noexcept {
  size_t argc = 2;
  napi_value argv[2] = {nullptr, nullptr};
  void* data = nullptr;
  if (napi_get_cb_info(env, info, &argc, argv, nullptr, &data) != napi_ok || argc != 2) {
    return nullptr;
  }
  auto* state = static_cast<EnvState*>(data);
  if (!state->constructing_promise || state->executor_resolve != nullptr) return nullptr;
  if (napi_create_reference(env, argv[0], 1, &state->executor_resolve) == napi_ok &&
      napi_create_reference(env, argv[1], 1, &state->executor_reject) != napi_ok) {
    napi_delete_reference(env, state->executor_resolve);
    state->executor_resolve = nullptr;
  }
  return nullptr;
}

// The built-in `Promise` and the executor, taken on first use and kept. The constructor is that of
// a promise the host makes, not whatever the global `Promise` is at the time.
Status prepare_promises(napi_env env, EnvState& state) {
  if (state.promise_constructor != nullptr && state.promise_executor != nullptr) return {};
  napi_deferred deferred = nullptr;
  napi_value probe = nullptr;
  napi_value prototype = nullptr;
  napi_value constructor = nullptr;
  napi_value executor = nullptr;
  napi_value undefined = nullptr;
  napi_status status = napi_create_promise(env, &deferred, &probe);
  if (status == napi_ok) {
    napi_get_undefined(env, &undefined);
    napi_resolve_deferred(env, deferred, undefined);  // which frees the deferred
    status = napi_get_prototype(env, probe, &prototype);
  }
  if (status == napi_ok)
    status = napi_get_named_property(env, prototype, "constructor", &constructor);
  if (status == napi_ok) {
    status = napi_create_function(env, "executor", NAPI_AUTO_LENGTH, promise_executor, &state,
                                  &executor);
  }
  if (status == napi_ok)
    status = napi_create_reference(env, constructor, 1, &state.promise_constructor);
  if (status == napi_ok) status = napi_create_reference(env, executor, 1, &state.promise_executor);
  if (status != napi_ok) return Error::status(status, "Failed to create a promise");
  return {};
}

}  // namespace

Result<Settlement> Settlement::create(napi_env env, napi_value* promise) {
  EnvState* state = env_state(env);
  if (state == nullptr) return Error::status(napi_generic_failure, "Failed to get instance data");
  Status prepared = prepare_promises(env, *state);
  if (!prepared.ok()) return std::move(prepared).error();
  napi_value constructor = nullptr;
  napi_value executor = nullptr;
  napi_status status = napi_get_reference_value(env, state->promise_constructor, &constructor);
  if (status == napi_ok) status = napi_get_reference_value(env, state->promise_executor, &executor);
  if (status == napi_ok) {
    state->constructing_promise = true;
    status = napi_new_instance(env, constructor, 1, &executor, promise);
    state->constructing_promise = false;
  }
  bool is_promise = false;
  if (status == napi_ok) status = napi_is_promise(env, *promise, &is_promise);
  Settlement settlement;
  settlement.resolve_ = state->executor_resolve;
  settlement.reject_ = state->executor_reject;
  state->executor_resolve = state->executor_reject = nullptr;
  if (status == napi_ok && (!is_promise || settlement.resolve_ == nullptr)) {
    status = napi_generic_failure;
  }
  if (status == napi_ok) {
    try {
      state->pending_promises.insert(settlement.resolve_);
      state->pending_promises.insert(settlement.reject_);
    } catch (...) {
      settlement.release(env);
      throw;
    }
  }
  if (status != napi_ok) {
    settlement.release(env);
    return Error::status(status, "Failed to create a promise");
  }
  return settlement;
}

void Settlement::settle(napi_env env, Result<napi_value> outcome) {
  if (outcome.ok()) {
    finish(env, resolve_, outcome.value());
  } else {
    finish(env, reject_, create_error_value(env, outcome.error()));
  }
}

void Settlement::finish(napi_env env, napi_ref with, napi_value value) {
  napi_value function = nullptr;
  napi_value undefined = nullptr;
  if (napi_get_reference_value(env, with, &function) == napi_ok &&
      napi_get_undefined(env, &undefined) == napi_ok) {
    napi_call_function(env, undefined, function, 1, &value, nullptr);
  }
  release(env);
}

void Settlement::release(napi_env env) noexcept {
  EnvState* state = env_state(env);
  for (napi_ref* ref : {&resolve_, &reject_}) {
    if (*ref == nullptr) continue;
    if (state != nullptr) state->pending_promises.erase(*ref);
    napi_delete_reference(env, *ref);
    *ref = nullptr;
  }
}

// --- tasks ---------------------------------------------------------------------------------------

/** An environment's way back to its thread, shared by the environment and its tasks. */
struct TaskSettler {
  Mutex mutex;
  napi_threadsafe_function function = nullptr;  // null once the environment has let it go
  std::size_t in_flight = 0;                    // JavaScript thread only
};

namespace {

struct Flight {
  std::unique_ptr<AsyncTask> task;
  Settlement settlement;
  std::shared_ptr<TaskSettler> settler;
  bool out_of_memory = false;
};

// On the JavaScript thread; `env` is null when the environment is being torn down, and then the
// references of the settlement go with the environment's state.
void settle(napi_env env, napi_value /*js_callback*/, void* /*context*/, void* data) noexcept {
  std::unique_ptr<Flight> flight(static_cast<Flight*>(data));
  if (env == nullptr) return;
  TaskSettler& settler = *flight->settler;
  if (--settler.in_flight == 0) napi_unref_threadsafe_function(env, settler.function);
  flight->settlement.settle(
      env, flight->out_of_memory ? Result<napi_value>(Error::out_of_memory())
                                 : or_out_of_memory([&] { return flight->task->complete(env); }));
}

void release_settler(napi_env /*env*/, void* data, void* /*hint*/) noexcept {
  std::unique_ptr<std::shared_ptr<TaskSettler>> holder(
      static_cast<std::shared_ptr<TaskSettler>*>(data));
  LockGuard lock((*holder)->mutex);
  (*holder)->function = nullptr;
}

void run_flight(void* data) noexcept {
  std::unique_ptr<Flight> flight(static_cast<Flight*>(data));
  const std::shared_ptr<TaskSettler> settler = flight->settler;
  {
    // Work for an environment that is gone is dropped unstarted, so that it holds up no one.
    LockGuard lock(settler->mutex);
    if (settler->function == nullptr) return;
  }
  try {
    flight->task->execute();
  } catch (...) {
    flight->out_of_memory = true;
  }
  LockGuard lock(settler->mutex);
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
  auto holder = std::make_unique<std::shared_ptr<TaskSettler>>(settler);
  status = napi_create_threadsafe_function(env, nullptr, nullptr, name, 0, 1, holder.get(),
                                           release_settler, nullptr, settle, &settler->function);
  if (status != napi_ok) return Error::status(status, "Failed to create a threadsafe function");
  holder.release();  // the function's finalizer owns it now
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

  Pool& pool = Pool::get();
  napi_value promise = nullptr;
  auto settlement = Settlement::create(env, &promise);
  if (!settlement.ok()) return std::move(settlement).error();
  flight->settlement = settlement.value();
  TaskSettler& s = *flight->settler;
  // Background work: jobs that a JavaScript thread is blocked on go first.
  if (pool.post(run_flight, flight.get(), false) != 1) {
    flight->settlement.release(env);  // never handed out
    return Error::out_of_memory();
  }
  flight.release();  // run_flight owns it now
  if (s.in_flight++ == 0) napi_ref_threadsafe_function(env, s.function);
  return promise;
}

}  // namespace korvane_sig
