// Signature: a point of G2, decoded from bytes or hexadecimal text, validated on request.

#include "convert.hpp"
#include "encoding.hpp"
#include "instance.hpp"
#include "point_methods.hpp"
#include "surface.hpp"

namespace korvane_sig {

namespace {

// Decoding, then validation only if asked for (identity refused unless rejectInfinity is false).
Result<napi_value> make_signature(napi_env env, napi_value constructor, Bytes bytes,
                                  std::optional<bool> validate,
                                  std::optional<bool> reject_infinity) {
  // Left uninitialized: it is read only after decode_p2 has reported success.
  blst_p2_affine point;
  BLST_ERROR code = decode_p2(&point, bytes);
  if (code == BLST_SUCCESS && validate.value_or(false)) {
    // `reject_infinity` counts only inside this branch. With (bytes, true) infinity is refused,
    // with (bytes, true, false) it passes, and with (bytes, false, true) no validation runs, so
    // the flag has no effect.
    code = validate_p2(point, reject_infinity.value_or(true));
  }
  if (code != BLST_SUCCESS) return Error::library(code);
  return new_instance_from_factory<ClassId::Signature>(env, constructor, point);
}

// Signature.fromBytes(bytes, validate, rejectInfinity)
napi_value from_bytes(napi_env env, napi_callback_info info) {
  auto run = [&]() -> Result<napi_value> {
    // Both flags use the same reader, so only their position tells them apart; the binding below
    // must keep `validate` before `reject_infinity`.
    auto read = read_arguments(env, info, read_byte_view, read_optional_bool, read_optional_bool);
    if (!read.ok()) return std::move(read).error();
    const auto& [bytes, validate, reject_infinity] = read.value().values;
    // `self` is the receiver of the static call, handed on as the constructor.
    return make_signature(env, read.value().self, bytes.bytes(), validate, reject_infinity);
  };
  return finish_call(env, run());
}

// Signature.fromHex(hex, validate, rejectInfinity)
napi_value from_hex(napi_env env, napi_callback_info info) {
  auto run = [&]() -> Result<napi_value> {
    auto read = read_arguments(env, info, read_string, read_optional_bool, read_optional_bool);
    if (!read.ok()) return std::move(read).error();
    auto& [text, validate, reject_infinity] = read.value().values;
    // Text that is not valid hex ends the call here, before any point decoding.
    auto bytes = decode_hex_text(text);
    if (!bytes.ok()) return std::move(bytes).error();
    return make_signature(env, read.value().self, bytes.value(), validate, reject_infinity);
  };
  return finish_call(env, run());
}

// sig.sigValidate(rejectInfinity)
napi_value sig_validate(napi_env env, napi_callback_info info) {
  auto run = [&]() -> Result<napi_value> {
    auto frame = read_call_frame<1>(env, info);
    if (!frame.ok()) return std::move(frame).error();
    auto point = unwrap_this<ClassId::Signature>(env, frame.value().self);
    if (!point.ok()) return std::move(point).error();
    // Left out, the flag stays empty and becomes true below, the same default as in
    // make_signature.
    auto reject_infinity = read_optional_bool(env, frame.value().args[0]);
    if (!reject_infinity.ok()) return std::move(reject_infinity).error();
    // Runs on the point already held, so a signature decoded without validation can be checked
    // later. The plain sums differ: their per-element check passes false and lets infinity
    // through.
    BLST_ERROR code = validate_p2(*point.value(), reject_infinity.value().value_or(true));
    if (code != BLST_SUCCESS) return Error::library(code);
    return write_undefined(env);
  };
  return finish_call(env, run());
}

// Entries are defined on the class in this order. The last field is `is_static`: the two factories
// go on the constructor, the rest on the prototype.
constexpr Method kMethods[] = {
    {"fromBytes", guarded<from_bytes>, true},
    {"fromHex", guarded<from_hex>, true},
    {"sigValidate", guarded<sig_validate>, false},
    {"toBytes", guarded<encode_point_method<ClassId::Signature, PointOutput::AsBytes>>, false},
    {"toHex", guarded<encode_point_method<ClassId::Signature, PointOutput::AsHex>>, false},
    // Beyond the members above, after them.
    {"equals", guarded<equals_method<ClassId::Signature>>, false},
    {"isInfinity", guarded<is_infinity_method<ClassId::Signature>>, false},
};

}  // namespace

// Hands out a view, not a copy; the table has static storage and outlives each use of the span.
std::span<const Method> signature_methods() { return kMethods; }

}  // namespace korvane_sig
