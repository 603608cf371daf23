// `toBytes`, `toHex`, `equals` and `isInfinity`, the same for PublicKey (G1) and Signature (G2).
#pragma once

#include <array>
#include <type_traits>

#include "convert.hpp"
#include "curve.hpp"
#include "encoding.hpp"
#include "instance.hpp"

namespace korvane_sig {

// Both overloads share one name so that the class template below can call encode_point without
// naming a group. The point type and the fixed extent of `out` select the overload at compile
// time, so a buffer of the wrong size does not compile.
inline std::span<const std::uint8_t> encode_point(
    std::span<std::uint8_t, kPublicKeyLengthUncompressed> out, const blst_p1_affine& point,
    bool compressed) {
  return encode_p1(out, point, compressed);
}

inline std::span<const std::uint8_t> encode_point(
    std::span<std::uint8_t, kSignatureLengthUncompressed> out, const blst_p2_affine& point,
    bool compressed) {
  return encode_p2(out, point, compressed);
}

enum class PointOutput { AsBytes, AsHex };

/** point.toBytes(compressed) / point.toHex(compressed); `compressed` absent means true. */
template <ClassId C, PointOutput Output>
napi_value encode_point_method(napi_env env, napi_callback_info info) {
  // The lambda spells out its return type because it returns errors as well as values. The
  // receiver is unwrapped before the argument is read, so a wrong `this` is reported ahead of a
  // bad `compressed`.
  auto run = [&]() -> Result<napi_value> {
    auto frame = read_call_frame<1>(env, info);
    if (!frame.ok()) return std::move(frame).error();
    auto point = unwrap_this<C>(env, frame.value().self);
    if (!point.ok()) return std::move(point).error();
    auto compressed = read_optional_bool(env, frame.value().args[0]);
    if (!compressed.ok()) return std::move(compressed).error();

    constexpr std::size_t kMax =
        C == ClassId::PublicKey ? kPublicKeyLengthUncompressed : kSignatureLengthUncompressed;
    // Sized for the uncompressed form, the longer of the two. Only the span that encode_point
    // returns is written out, never the whole array, which starts uninitialized.
    std::array<std::uint8_t, kMax> buffer;
    auto bytes = encode_point(buffer, *point.value(), compressed.value().value_or(true));
    return Output == PointOutput::AsBytes ? write_bytes(env, bytes) : write_hex(env, bytes);
  };
  return finish_call(env, run());
}

/** The group of class C's points. */
template <ClassId C>
using GroupOf = std::conditional_t<C == ClassId::PublicKey, P1, P2>;

/** point.equals(other): the same point, whatever encodings the two came from. */
template <ClassId C>
napi_value equals_method(napi_env env, napi_callback_info info) {
  auto run = [&]() -> Result<napi_value> {
    auto frame = read_call_frame<1>(env, info);
    if (!frame.ok()) return std::move(frame).error();
    auto point = unwrap_this<C>(env, frame.value().self);
    if (!point.ok()) return std::move(point).error();
    // An argument that read_instance refuses fails the call; it does not count as an unequal point
    // and give false.
    auto other = read_instance<C>(env, frame.value().args[0]);
    if (!other.ok()) return std::move(other).error();
    // The comparison is on decoded points, so a key read from compressed bytes equals the same key
    // read from uncompressed ones.
    return write_bool(env, GroupOf<C>::equal(*point.value(), *other.value()));
  };
  return finish_call(env, run());
}

/** point.isInfinity() */
template <ClassId C>
napi_value is_infinity_method(napi_env env, napi_callback_info info) {
  auto run = [&]() -> Result<napi_value> {
    auto frame = read_call_frame<0>(env, info);
    if (!frame.ok()) return std::move(frame).error();
    auto point = unwrap_this<C>(env, frame.value().self);
    if (!point.ok()) return std::move(point).error();
    return write_bool(env, GroupOf<C>::is_inf(*point.value()));
  };
  return finish_call(env, run());
}

}  // namespace korvane_sig
