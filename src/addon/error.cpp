/*
 * Turns failure records into JavaScript Error objects and throws them. Error::library makes a
 * record from a blst code by table lookup. Both throwing functions go through throw_record, which
 * lets an already pending exception win, while create_error_value shares its builder but hands the
 * object back. A blst code outside the table, or a failure to query or clear the pending
 * exception, ends the process.
 */
#include "error.hpp"

namespace korvane_sig {

static_assert(status_name(napi_ok) == "Ok");
static_assert(status_name(napi_no_external_buffers_allowed) == "NoExternalBuffersAllowed");
// The last named status is index 22, so 23 equals the table size and takes the fallback.
static_assert(status_name(static_cast<napi_status>(napi_no_external_buffers_allowed + 1)) ==
              "Unknown");

Error Error::library(BLST_ERROR code) {
  const auto index = static_cast<std::size_t>(code);
  if (index >= kLibraryCodes.size()) {
    // blst only returns values of its enum; anything else means memory was corrupted.
    napi_fatal_error("korvane_sig::Error::library", NAPI_AUTO_LENGTH, "unknown BLST_ERROR",
                     NAPI_AUTO_LENGTH);
  }
  const LibraryCode& entry = kLibraryCodes[index];
  // The code stays a view into the static table, while the message is copied because the record
  // owns its reason.
  return {entry.name, std::string(entry.message)};
}

namespace {

napi_value error_value(napi_env env, std::string_view code_text, std::string_view reason) noexcept {
  napi_value code = nullptr;
  napi_value message = nullptr;
  napi_value value = nullptr;
  // Lengths are passed explicitly because a string_view need not end in a null character.
  napi_create_string_utf8(env, code_text.data(), code_text.size(), &code);
  napi_create_string_utf8(env, reason.data(), reason.size(), &message);
  napi_create_error(env, code, message, &value);
  return value;
}

// Works on views so that throw_status, which runs in destructors, allocates nothing.
void throw_record(napi_env env, std::string_view code, std::string_view reason) noexcept {
  if (code == status_name(napi_pending_exception)) return;

  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok) {
    napi_fatal_error("korvane_sig::throw_error", NAPI_AUTO_LENGTH,
                     "napi_is_exception_pending failed", NAPI_AUTO_LENGTH);
  }
  if (pending) {
    // napi_throw fails while an exception is pending, so it has to be cleared before it can be
    // thrown again.
    napi_value exception = nullptr;
    if (napi_get_and_clear_last_exception(env, &exception) != napi_ok) {
      napi_fatal_error("korvane_sig::throw_error", NAPI_AUTO_LENGTH,
                       "napi_get_and_clear_last_exception failed", NAPI_AUTO_LENGTH);
    }
    napi_throw(env, exception);
    return;
  }
  napi_throw(env, error_value(env, code, reason));
}

}  // namespace

napi_value create_error_value(napi_env env, const Error& error) {
  return error_value(env, error.code, error.reason);
}

// The by-value record outlives the call, which keeps the view of its reason valid.
void throw_error(napi_env env, Error error) { throw_record(env, error.code, error.reason); }

void throw_status(napi_env env, napi_status status, std::string_view reason) noexcept {
  throw_record(env, status_name(status), reason);
}

}  // namespace korvane_sig
