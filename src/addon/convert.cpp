/*
 * Converts between JavaScript values and native ones through Node-API. The readers check a value's
 * type before extracting from it, and readers and writers alike turn a failed status into an Error
 * carrying a message, which the caller passes on. A ByteView copies no bytes: it pairs a strong
 * reference with the address and length seen when it was read, so it must be refreshed if
 * JavaScript may have run since. Output bytes and hexadecimal text pass through temporary native
 * copies, which are wiped before their memory is given up.
 */
#include "convert.hpp"

#include <cstring>
#include <memory>

#include "hex.hpp"
#include "wipe.hpp"

namespace korvane_sig {

// --- byte views ----------------------------------------------------------------------------------

ByteView::ByteView(ByteView&& other) noexcept
    : env_(other.env_), ref_(other.ref_), data_(other.data_), size_(other.size_) {
  // The source's destructor now finds no reference, so the one taken over is deleted exactly once.
  // Its data_ and size_ are left as they were, so a moved-from view must not be read.
  other.ref_ = nullptr;
}

ByteView& ByteView::operator=(ByteView&& other) noexcept {
  // Without this test, self-assignment would delete the reference and leave the view pointing at
  // storage that nothing keeps alive.
  if (this != &other) {
    // The old reference has to go before env_ and ref_ are overwritten, since they are the only
    // record of it.
    release();
    env_ = other.env_;
    ref_ = other.ref_;
    data_ = other.data_;
    size_ = other.size_;
    other.ref_ = nullptr;
  }
  return *this;
}

ByteView::~ByteView() { release(); }

// Undoes what read_byte_view set up: the count of 1 drops to 0, then the reference itself is
// deleted. It does nothing for a default-constructed, moved-from or already released view, which
// lets both the destructor and move assignment call it unconditionally.
void ByteView::release() noexcept {
  if (ref_ == nullptr) return;
  napi_ref ref = ref_;
  // Cleared before the host is called, so a later release does nothing even if one of the calls
  // below fails.
  ref_ = nullptr;
  std::uint32_t count = 0;
  napi_status status = napi_reference_unref(env_, ref, &count);
  if (status != napi_ok) {
    throw_status(env_, status, "Failed to unref ArrayBuffer reference in drop");
  }
  status = napi_delete_reference(env_, ref);
  if (status != napi_ok) {
    throw_status(env_, status, "Failed to delete ArrayBuffer reference in drop");
  }
}

Status ByteView::refresh() {
  if (ref_ == nullptr) return {};
  napi_value value = nullptr;
  napi_status status = napi_get_reference_value(env_, ref_, &value);
  if (status != napi_ok) return Error::status(status, "Failed to get reference value");
  void* data = nullptr;
  std::size_t length = 0;
  // The element type is not asked for again: read_byte_view has checked it, and it cannot change
  // during an array's life. The address returned already includes the array's byte offset.
  status = napi_get_typedarray_info(env_, value, nullptr, &length, &data, nullptr, nullptr);
  if (status != napi_ok) return Error::status(status, "Get TypedArray info failed");
  // A null address with length 0 is a valid empty view. An array whose storage was transferred
  // away reports length 0, so it passes here and size_ becomes 0; a length checked before the
  // refresh has to be checked again.
  if (data == nullptr && length > 0) return Error::out_of_memory();
  // Both members change only after every check has passed. On failure they keep the old address
  // and length, which must not be used.
  data_ = static_cast<const std::uint8_t*>(data);
  size_ = length;
  return {};
}

Status refresh_all(std::span<ByteView> views) {
  for (ByteView& view : views) {
    Status status = view.refresh();
    // Views after the failing one are not refreshed, so on an error the caller has to give up the
    // whole set.
    if (!status.ok()) return status;
  }
  return {};
}

Result<ByteView> read_byte_view(napi_env env, napi_value value) {
  // The type is checked before anything reads the value, with the outcome Node gives: some hosts
  // make references to any value, or report a DataView with another status.
  napi_valuetype kind{};
  napi_status status = napi_typeof(env, value, &kind);
  if (status != napi_ok) return Error::status(status, "Failed to create reference from Buffer");
  // Node-API makes references to objects, functions and symbols only.
  if (kind != napi_object && kind != napi_function && kind != napi_symbol) {
    // A Number or a string stops here. Functions and symbols get past this test but fail the typed
    // array test below, with its message.
    return Error::status(napi_invalid_arg, "Failed to create reference from Buffer");
  }
  bool is_typedarray = false;
  status = napi_is_typedarray(env, value, &is_typedarray);
  if (status != napi_ok) return Error::status(status, "Get TypedArray info failed");
  if (!is_typedarray) return Error::status(napi_invalid_arg, "Get TypedArray info failed");

  ByteView view;
  view.env_ = env;
  // The initial count of 1 makes the reference strong, so the array cannot be collected while the
  // view exists. From here on each early return releases it through the destructor of `view`.
  status = napi_create_reference(env, value, 1, &view.ref_);
  if (status != napi_ok) {
    view.ref_ = nullptr;
    return Error::status(status, "Failed to create reference from Buffer");
  }

  napi_typedarray_type type{};
  std::size_t length = 0;
  void* data = nullptr;
  status = napi_get_typedarray_info(env, value, &type, &length, &data, nullptr, nullptr);
  if (status != napi_ok) return Error::status(status, "Get TypedArray info failed");
  // Uint8ClampedArray is refused too, although its elements are also bytes. A Uint16Array gives a
  // message ending in "element type 4", its number in napi_typedarray_type.
  if (type != napi_uint8_array) {
    return Error::status(napi_invalid_arg,
                         "Expected a Uint8Array, got a typed array of element type " +
                             std::to_string(static_cast<int>(type)));
  }
  // A host whose memory is not the add-on's (WebAssembly) copies the bytes in, and gives no address
  // when it cannot allocate the copy.
  if (data == nullptr && length > 0) return Error::out_of_memory();
  view.data_ = static_cast<const std::uint8_t*>(data);
  view.size_ = length;
  return view;
}

// --- text, booleans ----------------------------------------------------------------------------

std::string_view type_name(napi_valuetype type) {
  // Indexed by the numeric value of napi_valuetype, so the order must follow that enum:
  // napi_undefined is 0, napi_string is 4 and napi_bigint is 9.
  static constexpr std::string_view kNames[] = {"Undefined", "Null",   "Boolean", "Number",
                                                "String",    "Symbol", "Object",  "Function",
                                                "External",  "BigInt"};
  const auto index = static_cast<std::size_t>(type);
  return index < std::size(kNames) ? kNames[index] : std::string_view{"Unknown"};
}

namespace {

// A few characters that show which value was passed, without running any JavaScript.
std::string render_value(napi_env env, napi_value value, napi_valuetype type) {
  switch (type) {
    case napi_number: {
      napi_value text = nullptr;
      // The longest text JavaScript gives for a Number is about 25 characters, so it fits with its
      // terminator.
      char buffer[32] = {};
      std::size_t length = 0;
      if (napi_coerce_to_string(env, value, &text) != napi_ok ||
          napi_get_value_string_utf8(env, text, buffer, sizeof buffer, &length) != napi_ok) {
        return {};
      }
      return std::string(buffer, length);
    }
    case napi_boolean: {
      bool b = false;
      napi_get_value_bool(env, value, &b);
      return b ? "true" : "false";
    }
    case napi_object: {
      bool is_array = false;
      napi_is_array(env, value, &is_array);
      return is_array ? "[...]" : "{...}";
    }
    case napi_function:
      return "[Function]";
    default:
      // For the remaining types the text stays empty, and read_string then shows the type name
      // alone.
      return {};
  }
}

}  // namespace

Result<std::string> read_string(napi_env env, napi_value value) {
  napi_valuetype type{};
  napi_status status = napi_typeof(env, value, &type);
  if (status != napi_ok) return Error::status(status, "");
  if (type != napi_string) {
    // Passing 42 gives "Expected a String, got Number 42", and an array gives "Expected a String,
    // got Object [...]".
    std::string message = "Expected a String, got " + std::string(type_name(type));
    std::string shown = render_value(env, value, type);
    if (!shown.empty()) message += " " + shown;
    return Error::status(napi_string_expected, std::move(message));
  }
  std::size_t length = 0;
  // With no buffer the call only reports the length in UTF-8 bytes, without the terminator: "é"
  // gives 2.
  status = napi_get_value_string_utf8(env, value, nullptr, 0, &length);
  if (status != napi_ok) return Error::status(status, "Failed to read the String");
  std::string text(length, '\0');
  // The size passed counts the terminator, so passing just `length` would cut off the end of the
  // text. The extra byte lands on the string's own terminating null, where writing a zero is
  // allowed.
  status = napi_get_value_string_utf8(env, value, text.data(), length + 1, &length);
  if (status != napi_ok) return Error::status(status, "Failed to read the String");
  text.resize(length);
  return text;
}

namespace {

// The type of an optional argument; `undefined` and `null` mean it is absent.
Result<napi_valuetype> optional_type(napi_env env, napi_value value) {
  napi_valuetype type{};
  napi_status status = napi_typeof(env, value, &type);
  if (status != napi_ok) {
    return Error::status(status, "Cannot convert the value to an optional value");
  }
  return type;
}

bool is_absent(napi_valuetype type) { return type == napi_undefined || type == napi_null; }

}  // namespace

Result<std::optional<ByteView>> read_optional_byte_view(napi_env env, napi_value value) {
  Result<napi_valuetype> type = optional_type(env, value);
  if (!type.ok()) return std::move(type).error();
  // Absent is distinct from empty: a Uint8Array of length 0 gives an optional that does hold a
  // view, of zero bytes.
  if (is_absent(type.value())) return std::optional<ByteView>{};
  Result<ByteView> view = read_byte_view(env, value);
  if (!view.ok()) return std::move(view).error();
  return std::optional<ByteView>{std::move(view).value()};
}

Result<std::optional<bool>> read_optional_bool(napi_env env, napi_value value) {
  Result<napi_valuetype> type_of = optional_type(env, value);
  if (!type_of.ok()) return std::move(type_of).error();
  const napi_valuetype type = type_of.value();
  if (is_absent(type)) return std::optional<bool>{};
  // 0, "" and a Boolean object are all refused, since only the primitive has type napi_boolean.
  if (type != napi_boolean) {
    return Error::status(napi_boolean_expected,
                         "Cannot convert " + std::string(type_name(type)) + " to a Boolean");
  }
  bool b = false;
  napi_status status = napi_get_value_bool(env, value, &b);
  if (status != napi_ok) return Error::status(status, "Cannot convert Boolean to a Boolean");
  return std::optional<bool>{b};
}

namespace {

// A Number, or the error every numeric argument gives for anything else. Checked first: some
// hosts coerce any value to a number when asked for one.
Status expect_number(napi_env env, napi_value value) {
  napi_valuetype type{};
  napi_status status = napi_typeof(env, value, &type);
  if (status != napi_ok) return Error::status(status, "");
  if (type != napi_number) {
    // read_number shares this check, so its type errors mention an unsigned 32-bit integer as
    // well.
    return Error::status(napi_number_expected, "Cannot convert " + std::string(type_name(type)) +
                                                   " to an unsigned 32-bit integer");
  }
  return {};
}

}  // namespace

// Out-of-range input is not an error here: -1 gives 4294967295, 1.9 gives 1, and 4294967296 and
// NaN both give 0. A caller that must refuse such values can use read_number with is_integer_in.
Result<std::uint32_t> read_uint32(napi_env env, napi_value value) {
  Status number_type = expect_number(env, value);
  if (!number_type.ok()) return std::move(number_type).error();
  std::uint32_t number = 0;
  napi_status status = napi_get_value_uint32(env, value, &number);
  if (status != napi_ok) {
    return Error::status(status, "Cannot convert Number to an unsigned 32-bit integer");
  }
  return number;
}

Result<double> read_number(napi_env env, napi_value value) {
  Status number_type = expect_number(env, value);
  if (!number_type.ok()) return std::move(number_type).error();
  double number = 0;
  napi_status status = napi_get_value_double(env, value, &number);
  if (status != napi_ok) return Error::status(status, "Cannot convert Number to a double");
  return number;
}

// --- writers -----------------------------------------------------------------------------------

Result<napi_value> write_bytes(napi_env env, std::span<const std::uint8_t> bytes) {
  napi_value buffer = nullptr;
  // An empty span may have a null data pointer, so this branch bypasses the copy and makes an
  // ordinary zero-length buffer.
  if (bytes.empty()) {
    void* unused = nullptr;
    napi_status status = napi_create_arraybuffer(env, 0, &unused, &buffer);
    if (status != napi_ok) return Error::status(status, "Create external arraybuffer failed");
  } else {
    // Results may be secret keys: the copy is wiped before its memory goes back to the heap.
    struct Owned {
      explicit Owned(std::size_t n) : data(new std::uint8_t[n]), size(n) {}
      Owned(const Owned&) = delete;
      Owned& operator=(const Owned&) = delete;
      ~Owned() {
        secure_wipe(data, size);
        delete[] data;
      }
      std::uint8_t* data;
      std::size_t size;
    };
    // `owned` holds the copy until the host accepts it. On every path where the host does not,
    // leaving the block wipes and frees it.
    auto owned = std::make_unique<Owned>(bytes.size());
    std::memcpy(owned->data, bytes.data(), bytes.size());
    // The hint is the Owned object itself, whose destructor knows the size to wipe; the data
    // address alone would not give it.
    auto finalize = [](napi_env, void*, void* hint) { delete static_cast<Owned*>(hint); };
    napi_status status = napi_create_external_arraybuffer(env, owned->data, owned->size, finalize,
                                                          owned.get(), &buffer);
    if (status == napi_ok) {
      owned.release();  // the ArrayBuffer's finalizer frees it now
    } else if (status == napi_no_external_buffers_allowed) {
      // Some hosts forbid ArrayBuffers over foreign memory. The bytes then go into a buffer the
      // host allocates.
      void* data = nullptr;
      status = napi_create_arraybuffer(env, bytes.size(), &data, &buffer);
      if (status != napi_ok) return Error::status(status, "Create external arraybuffer failed");
      std::memcpy(data, owned->data, bytes.size());
    } else {
      return Error::status(status, "Create external arraybuffer failed");
    }
  }
  napi_value array = nullptr;
  napi_status status =
      napi_create_typedarray(env, napi_uint8_array, bytes.size(), buffer, 0, &array);
  if (status != napi_ok) return Error::status(status, "Create TypedArray failed");
  return array;
}

Result<napi_value> write_string(napi_env env, std::string_view text) {
  napi_value value = nullptr;
  napi_status status = napi_create_string_utf8(env, text.data(), text.size(), &value);
  if (status != napi_ok)
    return Error::status(status, "Cannot convert the text to a JavaScript String");
  return value;
}

Result<napi_value> write_bool(napi_env env, bool value) {
  napi_value result = nullptr;
  napi_status status = napi_get_boolean(env, value, &result);
  if (status != napi_ok) {
    return Error::status(status, "Cannot convert the boolean to a JavaScript value");
  }
  return result;
}

Result<napi_value> write_bools(napi_env env, const std::vector<bool>& values) {
  // `make` captures `values` by reference, which is fine because write_array finishes with it
  // before returning.
  return write_array(env, values.size(), [&](std::size_t i) { return write_bool(env, values[i]); });
}

Result<napi_value> write_new_array(napi_env env, std::size_t length) {
  napi_value array = nullptr;
  napi_status status = napi_create_array_with_length(env, length, &array);
  if (status != napi_ok) return Error::status(status, "Failed to create an array");
  return array;
}

Status set_element(napi_env env, napi_value array, std::size_t index, napi_value value) {
  // Node-API takes a 32-bit index, so `index` must be below 2^32.
  napi_status status = napi_set_element(env, array, static_cast<std::uint32_t>(index), value);
  if (status != napi_ok) {
    return Error::status(status,
                         "Failed to set element with index `" + std::to_string(index) + "`");
  }
  return {};
}

Result<napi_value> write_object(napi_env env, std::span<const Field> fields) {
  napi_value object = nullptr;
  napi_status status = napi_create_object(env, &object);
  if (status != napi_ok) return Error::status(status, "Failed to create an object");
  for (const Field& field : fields) {
    // Takes no length, so `name` must be null-terminated. If a name occurs twice, the later value
    // replaces the earlier.
    status = napi_set_named_property(env, object, field.name, field.value);
    if (status != napi_ok) {
      return Error::status(status,
                           "Failed to set property with field `" + std::string(field.name) + "`");
    }
  }
  return object;
}

Result<napi_value> write_undefined(napi_env env) {
  napi_value value = nullptr;
  napi_status status = napi_get_undefined(env, &value);
  if (status != napi_ok) return Error::status(status, "Failed to create napi undefined value");
  return value;
}

// --- hexadecimal text --------------------------------------------------------------------------

Result<std::vector<std::uint8_t>> decode_hex_text(std::string& text, std::size_t secret_length) {
  // Zero means the text is not secret, so a secret's length must never be passed as 0. The secret
  // decoder gets the text with any prefix still on it.
  HexDecoded decoded = secret_length != 0 ? hex_decode_secret(text, secret_length)
                                          : hex_decode(strip_hex_prefix(text));
  // Comes after decoding, which reads `text`, and before the check, so that text that fails to
  // decode is wiped too.
  secure_wipe(text.data(), text.size());
  if (!decoded.ok()) return Error::hex(decoded.failure);
  return std::move(decoded.bytes);
}

Result<napi_value> write_hex(napi_env env, std::span<const std::uint8_t> bytes) {
  // Two characters for the prefix and two per byte: 0a ff becomes "0x0aff", and no bytes give
  // "0x". The fill character supplies the prefix's "x", and hex_encode overwrites the rest.
  std::string text(2 + 2 * bytes.size(), 'x');
  text[0] = '0';
  hex_encode(text.data() + 2, bytes);
  // The host copies the text into its own string, so the buffer can be wiped next, whether or not
  // this succeeded.
  Result<napi_value> value = write_string(env, text);
  secure_wipe(text.data(), text.size());  // may spell a secret key
  return value;
}

}  // namespace korvane_sig
