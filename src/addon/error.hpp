// Error records and their one way out to JavaScript.
//
// Nothing in the add-on unwinds: every step returns a value or an Error, and only the Node-API
// callback that started the work turns the Error into a thrown JavaScript `Error` (throw_error).
//
// The codes and message texts here and at the call sites are a contract, not prose to polish:
// callers match on them, and test/bad-input.test.mjs pins each one for every kind of bad
// argument. Some read oddly on purpose ("Failed to recover `PublicKey` type from napi value",
// "Get TypedArray info failed", the empty reasons) and stay so: a change to any text is a change
// of behaviour.
#pragma once

#include <node_api.h>

#include <blst.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace korvane_sig {

/** Code names of napi_status values, indexed by the status. */
inline constexpr std::array<std::string_view, 23> kStatusNames = {
    "Ok",
    "InvalidArg",
    "ObjectExpected",
    "StringExpected",
    "NameExpected",
    "FunctionExpected",
    "NumberExpected",
    "BooleanExpected",
    "ArrayExpected",
    "GenericFailure",
    "PendingException",
    "Cancelled",
    "EscapeCalledTwice",
    "HandleScopeMismatch",
    "CallbackScopeMismatch",
    "QueueFull",
    "Closing",
    "BigintExpected",
    "DateExpected",
    "ArrayBufferExpected",
    "DetachableArraybufferExpected",
    "WouldDeadlock",
    "NoExternalBuffersAllowed",
};
static_assert(kStatusNames.size() == napi_no_external_buffers_allowed + 1,
              "one code name per napi_status up to napi_no_external_buffers_allowed");

/** Returns the code name of a status; statuses newer than this table are "Unknown". */
constexpr std::string_view status_name(napi_status status) {
  const auto index = static_cast<std::size_t>(status);
  return index < kStatusNames.size() ? kStatusNames[index] : std::string_view{"Unknown"};
}

struct LibraryCode {
  std::string_view name;
  std::string_view message;
};

/** Code name and fixed message of every BLST_ERROR, indexed by its value. */
inline constexpr std::array<LibraryCode, 8> kLibraryCodes = {{
    {"BLST_SUCCESS", "BLST_SUCCESS"},
    {"BLST_BAD_ENCODING", "Invalid encoding"},
    {"BLST_POINT_NOT_ON_CURVE", "Point not on curve"},
    {"BLST_POINT_NOT_IN_GROUP", "Point not in group"},
    {"BLST_AGGR_TYPE_MISMATCH", "Aggregation type mismatch"},
    {"BLST_VERIFY_FAIL", "Verification failed"},
    {"BLST_PK_IS_INFINITY", "Public key is infinity"},
    {"BLST_BAD_SCALAR", "Invalid scalar"},
}};
static_assert(kLibraryCodes.size() == BLST_BAD_SCALAR + 1, "one entry per BLST_ERROR");

inline constexpr std::string_view kInvalidHexCode = "INVALID_HEX";

/** A failure on its way to JavaScript: the `code` property and the `message` of the Error. */
struct Error {
  std::string_view code;  // always one of the static names above
  std::string reason;

  /**
   * A failed Node-API call (or a chosen status): the status name and the call site's reason. The
   * few empty reasons are deliberate: where a type query, the creation of the {pk, sig} object
   * or a promise's queued work fails, the status is the whole report.
   */
  static Error status(napi_status status, std::string reason) {
    return {status_name(status), std::move(reason)};
  }
  /** A blst result code with its fixed message. */
  static Error library(BLST_ERROR code);
  /**
   * Memory, or another resource a call sizes by its input (a thread), could not be had. Made
   * without allocating: the reason fits the string's own storage.
   */
  static Error out_of_memory() noexcept {
    return {status_name(napi_generic_failure), std::string(kOutOfMemory)};
  }
  static constexpr std::string_view kOutOfMemory = "Out of memory";
  /** Text that is not hexadecimal; `reason` is the decoder's own. */
  static Error hex(std::string_view reason) {
    return {kInvalidHexCode, "Invalid hex: " + std::string(reason)};
  }
};

/** Either a value or the Error that prevented it. */
template <class T>
class [[nodiscard]] Result {
 public:
  using value_type = T;

  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit

  bool ok() const { return state_.index() == 0; }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  Error& error() & { return std::get<1>(state_); }
  Error&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Error> state_;
};

/** Success without a value, or the Error. */
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT: implicit

  bool ok() const { return !failed_; }
  Error& error() & { return error_; }
  Error&& error() && { return std::move(error_); }

 private:
  Error error_{};
  bool failed_ = false;
};

using Status = Result<void>;

/** Builds the JavaScript Error for `error` (message = reason, own `code`), without throwing it. */
napi_value create_error_value(napi_env env, const Error& error);

/**
 * Throws `error` as a JavaScript Error, unless an exception is already pending: that one is
 * rethrown instead and the record dropped. A "PendingException" record throws nothing.
 */
void throw_error(napi_env env, Error error);

/** throw_error for the status record (status, reason), without allocating: safe in destructors. */
void throw_status(napi_env env, napi_status status, std::string_view reason) noexcept;

/**
 * The boundary between the add-on's code and Node-API: `body()`, and if an exception leaves it,
 * the out-of-memory record thrown to JavaScript instead, so that no exception crosses into the
 * host. The only exceptions code here meets come from running out: std::bad_alloc,
 * std::length_error for a size no container can hold, std::system_error when no thread can be
 * started.
 */
template <class Body>
napi_value at_boundary(napi_env env, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    throw_status(env, napi_generic_failure, Error::kOutOfMemory);
    return nullptr;
  }
}

/** `body()`'s result, or the out-of-memory record when an exception leaves it: for a promise. */
template <class Body>
Result<napi_value> or_out_of_memory(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return Error::out_of_memory();
  }
}

/** Every callback is registered behind at_boundary. */
template <napi_callback Callback>
napi_value guarded(napi_env env, napi_callback_info info) noexcept {
  return at_boundary(env, [&] { return Callback(env, info); });
}

}  // namespace korvane_sig
