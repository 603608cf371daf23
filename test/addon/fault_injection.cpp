// Allocation failures on demand, for test builds of the add-on only (KORVANE_SIG_FAULT_INJECTION):
// the add-on's own operator new is replaced by one that counts the allocations and fails the one
// it is told to, and `failAllocations` on the module sets it. The replacements stay inside the
// add-on (its symbols are local), so Node.js and V8 allocate as they always do, and they pass every
// allocation they let through to the process's own operator new, a sanitizer's when one is loaded.
//
//   failAllocations(nth, persistent = false, minBytes = 0)
//     returns how many allocations were counted since the last call, starts counting from zero,
//     and fails the nth allocation from now (0: none), or with `persistent` that one and every one
//     after it; only allocations of at least minBytes are counted and failed.

#include <dlfcn.h>

#include <atomic>
#include <cstddef>  // IWYU pragma: keep (std::size_t; iwyu credits <new> with it)
#include <cstdint>
#include <new>

#include "convert.hpp"
#include "surface.hpp"

namespace korvane_sig {

namespace {

std::atomic<std::uint64_t> counted{0};
std::atomic<std::uint64_t> fail_at{0};
std::atomic<bool> fail_after{false};
std::atomic<std::size_t> min_bytes{0};

bool should_fail(std::size_t size) {
  if (size < min_bytes.load(std::memory_order_relaxed)) return false;
  const std::uint64_t n = counted.fetch_add(1, std::memory_order_relaxed) + 1;
  const std::uint64_t at = fail_at.load(std::memory_order_relaxed);
  return at != 0 && (n == at || (n > at && fail_after.load(std::memory_order_relaxed)));
}

// The process's own definition of an operator new, found by its mangled name: ours are not
// exported, so the default lookup finds the next one (the C++ runtime's, or a sanitizer's).
template <class Fn>
Fn process_operator(const char* name) {
  void* symbol = dlsym(RTLD_DEFAULT, name);
  if (symbol == nullptr) std::abort();
  return reinterpret_cast<Fn>(symbol);
}

using Plain = void* (*)(std::size_t);
using PlainNothrow = void* (*)(std::size_t, const std::nothrow_t&) noexcept;
using Aligned = void* (*)(std::size_t, std::align_val_t);
using AlignedNothrow = void* (*)(std::size_t, std::align_val_t, const std::nothrow_t&) noexcept;

}  // namespace

// failAllocations(nth, persistent, minBytes)
napi_value fail_allocations(napi_env env, napi_callback_info info) {
  auto run = [&]() -> Result<napi_value> {
    auto frame = read_call_frame<3>(env, info);
    if (!frame.ok()) return std::move(frame).error();
    auto nth = read_uint32(env, frame.value().args[0]);
    if (!nth.ok()) return std::move(nth).error();
    auto persistent = read_optional_bool(env, frame.value().args[1]);
    if (!persistent.ok()) return std::move(persistent).error();
    std::uint32_t bytes = 0;
    napi_valuetype type = napi_undefined;
    napi_typeof(env, frame.value().args[2], &type);
    if (type != napi_undefined) {
      auto read = read_uint32(env, frame.value().args[2]);
      if (!read.ok()) return std::move(read).error();
      bytes = read.value();
    }
    fail_at.store(0);
    const std::uint64_t before = counted.exchange(0);
    min_bytes.store(bytes);
    fail_after.store(persistent.value().value_or(false));
    fail_at.store(nth.value());
    napi_value result = nullptr;
    napi_status status = napi_create_double(env, static_cast<double>(before), &result);
    if (status != napi_ok) return Error::status(status, "Failed to write the count");
    return result;
  };
  return finish_call(env, run());
}

}  // namespace korvane_sig

using korvane_sig::process_operator;
using korvane_sig::should_fail;

void* operator new(std::size_t size) {
  static const auto next = process_operator<korvane_sig::Plain>("_Znwm");
  if (should_fail(size)) throw std::bad_alloc();
  return next(size);
}

void* operator new[](std::size_t size) {
  static const auto next = process_operator<korvane_sig::Plain>("_Znam");
  if (should_fail(size)) throw std::bad_alloc();
  return next(size);
}

void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept {
  static const auto next = process_operator<korvane_sig::PlainNothrow>("_ZnwmRKSt9nothrow_t");
  return should_fail(size) ? nullptr : next(size, tag);
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  static const auto next = process_operator<korvane_sig::PlainNothrow>("_ZnamRKSt9nothrow_t");
  return should_fail(size) ? nullptr : next(size, tag);
}

void* operator new(std::size_t size, std::align_val_t align) {
  static const auto next = process_operator<korvane_sig::Aligned>("_ZnwmSt11align_val_t");
  if (should_fail(size)) throw std::bad_alloc();
  return next(size, align);
}

void* operator new[](std::size_t size, std::align_val_t align) {
  static const auto next = process_operator<korvane_sig::Aligned>("_ZnamSt11align_val_t");
  if (should_fail(size)) throw std::bad_alloc();
  return next(size, align);
}

void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t& tag) noexcept {
  static const auto next =
      process_operator<korvane_sig::AlignedNothrow>("_ZnwmSt11align_val_tRKSt9nothrow_t");
  return should_fail(size) ? nullptr : next(size, align, tag);
}

void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t& tag) noexcept {
  static const auto next =
      process_operator<korvane_sig::AlignedNothrow>("_ZnamSt11align_val_tRKSt9nothrow_t");
  return should_fail(size) ? nullptr : next(size, align, tag);
}
