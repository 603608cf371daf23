// PublicKey: a point of G1, decoded from bytes or hexadecimal text, validated on request.

#include "convert.hpp"
#include "encoding.hpp"
#include "instance.hpp"
#include "point_methods.hpp"
#include "surface.hpp"

namespace korvane_sig {

namespace {

// Decoding, then validation only if asked for; then the factory's instance.
Result<napi_value> make_public_key(napi_env env, napi_value constructor, Bytes bytes,
                                   std::optional<bool> validate) {
  blst_p1_affine point;
  BLST_ERROR code = decode_p1(&point, bytes);
  // A decoding error must skip validation, since `point` then holds nothing usable, and its code
  // is the one reported. With `validate` absent or false the decoded point is accepted as it is,
  // and key validation is left to a later keyValidate().
  if (code == BLST_SUCCESS && validate.value_or(false)) code = validate_p1(point);
  if (code != BLST_SUCCESS) return Error::library(code);
  return new_instance_from_factory<ClassId::PublicKey>(env, constructor, point);
}

// PublicKey.fromBytes(bytes, validate)
napi_value from_bytes(napi_env env, napi_callback_info info) {
  auto run = [&]() -> Result<napi_value> {
    // The readers stand in the order of the JavaScript parameters, and the binding below relies on
    // that same order.
    auto read = read_arguments(env, info, read_byte_view, read_optional_bool);
    if (!read.ok()) return std::move(read).error();
    const auto& [bytes, validate] = read.value().values;
    // For a static method `self` is the receiver of the call, which is passed on as the
    // constructor to build from.
    return make_public_key(env, read.value().self, bytes.bytes(), validate);
  };
  return finish_call(env, run());
}

// PublicKey.fromHex(hex, validate)
napi_value from_hex(napi_env env, napi_callback_info info) {
  auto run = [&]() -> Result<napi_value> {
    auto read = read_arguments(env, info, read_string, read_optional_bool);
    if (!read.ok()) return std::move(read).error();
    auto& [text, validate] = read.value().values;
    // Bad hex text fails here with its own error, before the point decoder sees anything.
    auto bytes = decode_hex_text(text);
    if (!bytes.ok()) return std::move(bytes).error();
    return make_public_key(env, read.value().self, bytes.value(), validate);
  };
  return finish_call(env, run());
}

// key.keyValidate()
napi_value key_validate(napi_env env, napi_callback_info info) {
  auto run = [&]() -> Result<napi_value> {
    auto frame = read_call_frame<0>(env, info);
    if (!frame.ok()) return std::move(frame).error();
    auto point = unwrap_this<ClassId::PublicKey>(env, frame.value().self);
    if (!point.ok()) return std::move(point).error();
    // The same check that `validate` = true runs while decoding. A bad key gives an error and a
    // good one gives undefined, so callers have no boolean to test.
    BLST_ERROR code = validate_p1(*point.value());
    if (code != BLST_SUCCESS) return Error::library(code);
    return write_undefined(env);
  };
  return finish_call(env, run());
}

// The last field is `is_static`. It must be true where the callback uses `this` as the constructor
// and false where it unwraps `this` as a key.
constexpr Method kMethods[] = {
    {"fromBytes", guarded<from_bytes>, true},
    {"fromHex", guarded<from_hex>, true},
    {"keyValidate", guarded<key_validate>, false},
    {"toBytes", guarded<encode_point_method<ClassId::PublicKey, PointOutput::AsBytes>>, false},
    {"toHex", guarded<encode_point_method<ClassId::PublicKey, PointOutput::AsHex>>, false},
    // Beyond the members above, after them.
    {"equals", guarded<equals_method<ClassId::PublicKey>>, false},
    {"isInfinity", guarded<is_infinity_method<ClassId::PublicKey>>, false},
};

}  // namespace

// The class list in lib.cpp calls this during its own initialization. The table is constexpr, so
// it is ready by then, and the span stays valid for the life of the module.
std::span<const Method> public_key_methods() { return kMethods; }

}  // namespace korvane_sig
