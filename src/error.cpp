/*
 * Turns blst codes and Error values into JavaScript exceptions. Error::library looks a code up in
 * a table, create_error_value builds the JavaScript error object, and throw_error throws it unless
 * an exception is already pending, which then wins.
 */
#include "error.hpp"

namespace korvane_sig {

static_assert(status_name(napi_ok) == "Ok");
static_assert(status_name(napi_no_external_buffers_allowed) == "NoExternalBuffersAllowed");
// Pins the fallback at compile time: the value just after the last one named above must give
// "Unknown".
static_assert(status_name(static_cast<napi_status>(napi_no_external_buffers_allowed + 1)) ==
              "Unknown");

Error Error::library(BLST_ERROR code) {
  const auto index = static_cast<std::size_t>(code);
  // The code is used directly as an index, so kLibraryCodes must follow the numeric order of
  // BLST_ERROR. A negative code would become a huge index and stop here too.
  if (index >= kLibraryCodes.size()) {
    // blst only returns values of its enum; anything else means memory was corrupted.
    napi_fatal_error("korvane_sig::Error::library", NAPI_AUTO_LENGTH, "unknown BLST_ERROR",
                     NAPI_AUTO_LENGTH);
  }
  const LibraryCode& entry = kLibraryCodes[index];
  return {entry.name, std::string(entry.message)};
}

napi_value create_error_value(napi_env env, const Error& error) {
  napi_value code = nullptr;
  napi_value message = nullptr;
  napi_value value = nullptr;
  napi_create_string_utf8(env, error.code.data(), error.code.size(), &code);
  napi_create_string_utf8(env, error.reason.data(), error.reason.size(), &message);
  napi_create_error(env, code, message, &value);
  return value;
}

void throw_error(napi_env env, Error error) {
  if (error.is_pending_exception()) return;

  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok) {
    napi_fatal_error("korvane_sig::throw_error", NAPI_AUTO_LENGTH,
                     "napi_is_exception_pending failed", NAPI_AUTO_LENGTH);
  }
  // The earlier exception is taken out and thrown again, and `error` is dropped.
  if (pending) {
    napi_value exception = nullptr;
    if (napi_get_and_clear_last_exception(env, &exception) != napi_ok) {
      napi_fatal_error("korvane_sig::throw_error", NAPI_AUTO_LENGTH,
                       "napi_get_and_clear_last_exception failed", NAPI_AUTO_LENGTH);
    }
    napi_throw(env, exception);
    return;
  }
  napi_throw(env, create_error_value(env, error));
}

}  // namespace korvane_sig
