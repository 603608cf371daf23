// Threshold keys: secretKeyShare, publicKeyShare, recoverSignature, recoverPublicKey,
// recoverSecretKey and key.split, the reading of participant ids, and popVerify beside them.

#include <string>

#include "convert.hpp"
#include "instance.hpp"
#include "signing.hpp"
#include "surface.hpp"
#include "threshold.hpp"

namespace korvane_sig {

namespace {

// A participant id: a Number 1 ... 2^32 - 1, or 32 big-endian bytes of a scalar below the order.
Result<ShareId> read_share_id(napi_env env, napi_value value) {
  napi_valuetype type{};
  napi_status status = napi_typeof(env, value, &type);
  // A failed type query carries an empty reason, while a value of the wrong type gets a worded
  // message at the end of this function.
  if (status != napi_ok) return Error::status(status, "");
  if (type == napi_number) {
    auto number = read_number(env, value);
    if (!number.ok()) return std::move(number).error();
    // This test has to come before the cast below, because converting a double outside the uint32
    // range is undefined in C++. An id of 0 or 4294967296 stops here with BLST_BAD_SCALAR.
    if (!is_integer_in(number.value(), 1, kMaxUint32Number)) return Error::library(BLST_BAD_SCALAR);
    return share_id(static_cast<std::uint32_t>(number.value()));
  }
  // Node-API also reports arrays and plain objects as napi_object, so read_byte_view decides
  // whether the value really holds bytes. null has a type of its own and falls through to the
  // error below.
  if (type == napi_object) {
    // The bytes are copied out at once, so the view is released before anything else runs.
    auto bytes = read_byte_view(env, value);
    if (!bytes.ok()) return std::move(bytes).error();
    ShareId id;
    BLST_ERROR code = decode_share_id(&id, bytes.value().bytes());
    if (code != BLST_SUCCESS) return Error::library(code);
    return id;
  }
  return Error::status(napi_invalid_arg, "Expected an id (a Number or a Uint8Array), got " +
                                             std::string(type_name(type)));
}

// Equal ids get a message of their own, and every other value becomes BLST_BAD_SCALAR. That
// includes kNone, so callers must test for success before calling this.
Error share_error(ShareError error) {
  return error == ShareError::kEqualIds ? Error::status(napi_invalid_arg, "Two ids are equal")
                                        : Error::library(BLST_BAD_SCALAR);
}

}  // namespace

// secretKeyShare(coefficients, id)
napi_value secret_key_share(napi_env env, napi_callback_info info) {
  // The body is a lambda so that each early return can yield an error or a value as one Result,
  // and finish_call below is the single place that hands it to JavaScript.
  auto run = [&]() -> Result<napi_value> {
    auto read =
        read_arguments(env, info, read_array_of<read_instance<ClassId::SecretKey>>, read_share_id);
    if (!read.ok()) return std::move(read).error();
    // These names are references into `read`, which must therefore stay alive until the share has
    // been computed.
    const auto& [coefficients, id] = read.value().values;
    // Both arguments are converted before this test, so a malformed id is reported ahead of an
    // empty coefficient list.
    if (coefficients.empty()) return Error::library(BLST_AGGR_TYPE_MISMATCH);
    SecretScalar share;
    ShareError error = secret_share(&share, coefficients, id);
    if (error != ShareError::kNone) return share_error(error);
    return new_instance<ClassId::SecretKey>(env, std::move(share));
  };
  return finish_call(env, run());
}

// publicKeyShare(commitments, id)
napi_value public_key_share(napi_env env, napi_callback_info info) {
  auto run = [&]() -> Result<napi_value> {
    auto read =
        read_arguments(env, info, read_array_of<read_instance<ClassId::PublicKey>>, read_share_id);
    if (!read.ok()) return std::move(read).error();
    const auto& [commitments, id] = read.value().values;
    // An empty list is refused here because public_share returns nothing that could report it,
    // unlike secret_share in the function above.
    if (commitments.empty()) return Error::library(BLST_AGGR_TYPE_MISMATCH);
    blst_p1_affine share;
    public_share(&share, commitments, id);
    return new_instance<ClassId::PublicKey>(env, share);
  };
  return finish_call(env, run());
}

namespace {

// recoverSignature(signatures, ids), recoverPublicKey(publicKeys, ids) and
// recoverSecretKey(secretKeys, ids), each by `recover(out, values, ids)` of its class.
template <ClassId C, auto Recover>
napi_value recover_call(napi_env env, napi_callback_info info) {
  // C fixes both the class accepted in the array and the class of the result, so signatures
  // recover to a signature and secret keys to a secret key.
  auto run = [&]() -> Result<napi_value> {
    auto read =
        read_arguments(env, info, read_array_of<read_instance<C>>, read_array_of<read_share_id>);
    if (!read.ok()) return std::move(read).error();
    const auto& [values, ids] = read.value().values;
    // The two lists are parallel, so their lengths must agree: three values with two ids end here
    // with BLST_AGGR_TYPE_MISMATCH, as does an empty list.
    if (values.empty() || values.size() != ids.size()) {
      return Error::library(BLST_AGGR_TYPE_MISMATCH);
    }
    Native<C> recovered{};
    ShareError error = Recover(&recovered, values, ids);
    // `recovered` is wrapped only after this test, so a failure such as two equal ids never
    // produces an instance.
    if (error != ShareError::kNone) return share_error(error);
    return new_instance<C>(env, std::move(recovered));
  };
  return finish_call(env, run());
}

}  // namespace

// popVerify(pk, proof)
napi_value pop_verify(napi_env env, napi_callback_info info) {
  auto run = [&]() -> Result<napi_value> {
    auto read = read_arguments(env, info, read_instance<ClassId::PublicKey>,
                               read_instance<ClassId::Signature>);
    if (!read.ok()) return std::move(read).error();
    const auto& [pk, proof] = read.value().values;
    // A proof that does not verify is the answer `false`; errors come only from reading the
    // arguments or writing the result.
    return write_bool(env, verify_possession(*pk, *proof));
  };
  return finish_call(env, run());
}

napi_value recover_signature(napi_env env, napi_callback_info info) {
  // The recovery function has to suit the native type of the class: signatures are blst_p2_affine
  // points and public keys blst_p1_affine points.
  return recover_call<ClassId::Signature, recover_p2>(env, info);
}

napi_value recover_public_key(napi_env env, napi_callback_info info) {
  return recover_call<ClassId::PublicKey, recover_p1>(env, info);
}

napi_value recover_secret_key(napi_env env, napi_callback_info info) {
  return recover_call<ClassId::SecretKey, recover_secret>(env, info);
}

}  // namespace korvane_sig
