// Reading JavaScript arguments into native values and writing native results back, with strict
// type rules: no coercion, no truthiness.
#pragma once

#include <node_api.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "error.hpp"

namespace korvane_sig {

/** `this` and exactly N arguments; missing ones are `undefined`, extra ones never looked at. */
template <std::size_t N>
struct CallFrame {
  napi_value self = nullptr;
  std::array<napi_value, N> args{};
};

template <std::size_t N>
Result<CallFrame<N>> read_call_frame(napi_env env, napi_callback_info info) {
  CallFrame<N> frame;
  std::size_t argc = N;
  napi_status status = napi_get_cb_info(env, info, &argc, frame.args.data(), &frame.self, nullptr);
  if (status != napi_ok) return Error::status(status, "Failed to initialize napi function call.");
  return frame;
}

/**
 * A borrowed, read-only view of a Uint8Array's bytes (offset already applied). It holds a
 * reference to the array until it is destroyed, so the storage outlives any use in the call.
 */
class ByteView {
 public:
  ByteView() = default;
  ByteView(ByteView&& other) noexcept;
  ByteView& operator=(ByteView&& other) noexcept;
  ByteView(const ByteView&) = delete;
  ByteView& operator=(const ByteView&) = delete;
  ~ByteView();

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

  /**
   * Reads the array's storage again. A view taken before JavaScript ran (a getter, a Proxy trap,
   * an array element's accessor) may have lost its storage to a transfer or a resize; every
   * operation that converts further arguments after taking views refreshes them before use.
   */
  Status refresh();

 private:
  friend Result<ByteView> read_byte_view(napi_env env, napi_value value);
  // Runs in the destructor: a failure is thrown to JavaScript, never as a C++ exception.
  void release() noexcept;

  napi_env env_ = nullptr;
  napi_ref ref_ = nullptr;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

/** Refreshes every view of `views` (see ByteView::refresh). */
Status refresh_all(std::span<ByteView> views);

/** A Uint8Array (a Buffer too); any other typed array, DataView or ArrayBuffer is refused. */
Result<ByteView> read_byte_view(napi_env env, napi_value value);

/** `undefined` or `null` give nothing; anything else is read as a Uint8Array. */
Result<std::optional<ByteView>> read_optional_byte_view(napi_env env, napi_value value);

/** A string, as UTF-8 owned by the caller. */
Result<std::string> read_string(napi_env env, napi_value value);

/** `undefined` or `null` give nothing; `true` and `false` themselves; anything else fails. */
Result<std::optional<bool>> read_optional_bool(napi_env env, napi_value value);

/** Any Number, reduced as the host does (fraction dropped, modulo 2^32); nothing else. */
Result<std::uint32_t> read_uint32(napi_env env, napi_value value);

/** Any Number, unchanged (NaN and the infinities too); other types fail as in read_uint32. */
Result<double> read_number(napi_env env, napi_value value);

/** The largest unsigned 32-bit integer, as a Number. */
inline constexpr double kMaxUint32Number = 4294967295.0;

/** Whether a Number read by read_number is an integer from `low` to `high`; NaN is in no range. */
inline bool is_integer_in(double value, double low, double high) {
  return value >= low && value <= high && std::floor(value) == value;
}

/**
 * A JavaScript array (not an array-like), each element read with `read_element` in index order.
 * The first element that fails decides the error; what was read before it is released.
 */
template <class Read>
auto read_array(napi_env env, napi_value value, Read read_element)
    -> Result<std::vector<typename decltype(read_element(env, value))::value_type>> {
  using Element = typename decltype(read_element(env, value))::value_type;
  bool is_array = false;
  napi_status status = napi_is_array(env, value, &is_array);
  if (status != napi_ok) return Error::status(status, "Failed to check given napi value is array");
  if (!is_array) return Error::status(napi_invalid_arg, "Given napi value is not an array");
  std::uint32_t length = 0;
  status = napi_get_array_length(env, value, &length);
  if (status != napi_ok) return Error::status(status, "Failed to get Array length");

  std::vector<Element> elements;
  // A sparse array can claim any length; room is made up front only for a plausible one, and
  // the first hole fails in the element reader long before a huge length could be reached.
  elements.reserve(length < 4096 ? length : 4096);
  for (std::uint32_t i = 0; i < length; ++i) {
    napi_value element = nullptr;
    status = napi_get_element(env, value, i, &element);
    if (status != napi_ok) {
      return Error::status(status, "Failed to get element with index `" + std::to_string(i) + "`");
    }
    auto read = read_element(env, element);
    if (!read.ok()) return std::move(read).error();
    elements.push_back(std::move(read).value());
  }
  return elements;
}

/** read_array with the element reader fixed, for read_arguments: `read_array_of<read_byte_view>`.
 */
template <auto ReadElement>
auto read_array_of(napi_env env, napi_value value) {
  return read_array(env, value, ReadElement);
}

/** What read_arguments read: `this`, and one value per reader. */
template <class... T>
struct Arguments {
  napi_value self = nullptr;
  std::tuple<T...> values;
};

/** The value type of what `Reader` reads: T for a reader returning Result<T>. */
template <class Reader>
using ReadValue = typename std::invoke_result_t<Reader&, napi_env, napi_value>::value_type;

/** read_arguments' work once the frame is read: argument I by reader I. */
template <std::size_t... I, class... Readers>
Result<Arguments<ReadValue<Readers>...>> read_each(napi_env env,
                                                   const CallFrame<sizeof...(Readers)>& frame,
                                                   std::index_sequence<I...>, Readers&... readers) {
  std::tuple<std::optional<ReadValue<Readers>>...> read;
  std::optional<Error> failure;
  const auto read_one = [&](auto& slot, auto& reader, napi_value arg) {
    auto value = reader(env, arg);
    if (!value.ok()) {
      failure = std::move(value).error();
      return false;
    }
    slot = std::move(value).value();
    return true;
  };
  (read_one(std::get<I>(read), readers, frame.args[I]) && ...);  // in order, up to a failure
  if (failure) return std::move(*failure);
  return Arguments<ReadValue<Readers>...>{frame.self, {std::move(*std::get<I>(read))...}};
}

/**
 * `this` and one argument per reader, argument i read by reader i (`Result<T>(napi_env,
 * napi_value)`), in order: the first that fails decides the error, and the arguments after it are
 * not read. Missing arguments are `undefined`, extra ones never looked at.
 */
template <class... Readers>
Result<Arguments<ReadValue<Readers>...>> read_arguments(napi_env env, napi_callback_info info,
                                                        Readers... readers) {
  auto frame = read_call_frame<sizeof...(Readers)>(env, info);
  if (!frame.ok()) return std::move(frame).error();
  return read_each(env, frame.value(), std::index_sequence_for<Readers...>{}, readers...);
}

/** The name of a value's type as messages show it ("Undefined", "Number", ...). */
std::string_view type_name(napi_valuetype type);

/** A new Uint8Array holding a copy of `bytes`, sharing storage with nothing. */
Result<napi_value> write_bytes(napi_env env, std::span<const std::uint8_t> bytes);

/** A JavaScript string from UTF-8 text. */
Result<napi_value> write_string(napi_env env, std::string_view text);

/** `true` or `false`. */
Result<napi_value> write_bool(napi_env env, bool value);

/** A new array of `true` and `false`, in order. */
Result<napi_value> write_bools(napi_env env, const std::vector<bool>& values);

/** write_array's steps: a new array of `length` holes, and setting its element `index`. */
Result<napi_value> write_new_array(napi_env env, std::size_t length);
Status set_element(napi_env env, napi_value array, std::size_t index, napi_value value);

/** A new array of `length` elements, element i made by `make(i)` (a Result<napi_value>) in
 * index order; the first that fails decides the error. */
template <class Make>
Result<napi_value> write_array(napi_env env, std::size_t length, Make make) {
  auto array = write_new_array(env, length);
  if (!array.ok()) return array;
  for (std::size_t i = 0; i < length; ++i) {
    Result<napi_value> element = make(i);
    if (!element.ok()) return std::move(element).error();
    Status set = set_element(env, array.value(), i, element.value());
    if (!set.ok()) return std::move(set).error();
  }
  return array;
}

/** One property of a plain object that write_object makes. */
struct Field {
  const char* name;
  napi_value value;
};

/** A new plain object with `fields` as its properties, in order. */
Result<napi_value> write_object(napi_env env, std::span<const Field> fields);

/** `undefined`. */
Result<napi_value> write_undefined(napi_env env);

/**
 * The bytes a `fromHex` argument spells, from the text `read_string` gave: leading "0x" prefixes
 * removed, then decoded (INVALID_HEX on failure). `text` is wiped, since it may spell a secret
 * key. A caller decoding a secret gives its length in bytes, so that the text is read by
 * hex_decode_secret without branching on its digits, and wipes the bytes it gets.
 */
Result<std::vector<std::uint8_t>> decode_hex_text(std::string& text, std::size_t secret_length = 0);

/** "0x" followed by the lowercase hexadecimal digits of `bytes`. */
Result<napi_value> write_hex(napi_env env, std::span<const std::uint8_t> bytes);

/** The end of every callback: the value, or nothing with the error thrown. */
inline napi_value finish_call(napi_env env, Result<napi_value>&& result) {
  if (result.ok()) return result.value();
  throw_error(env, std::move(result).error());
  return nullptr;
}

}  // namespace korvane_sig
