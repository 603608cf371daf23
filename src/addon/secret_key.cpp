// SecretKey: the only place secret keys are made (bytes, hex, key material, EIP-2333), messages
// signed and public keys derived. Every copy of a scalar lives in a SecretScalar, and every
// encoding of one in SecretBytes or a buffer wiped right after use.

#include <vector>

#include "convert.hpp"
#include "encoding.hpp"
#include "instance.hpp"
#include "signing.hpp"
#include "surface.hpp"
#include "threshold.hpp"
#include "wipe.hpp"

namespace korvane_sig {

namespace {

// Common end of the static methods, whose `this` is the constructor to build from. The scalar is
// taken by value and moved on, so callers hand over their copy.
Result<napi_value> make_from_factory(napi_env env, napi_value constructor, SecretScalar sk) {
  return new_instance_from_factory<ClassId::SecretKey>(env, constructor, std::move(sk));
}

// SecretKey.fromBytes(bytes)
napi_value from_bytes(napi_env env, napi_callback_info info) {
  auto run = [&]() -> Result<napi_value> {
    auto frame = read_call_frame<1>(env, info);
    if (!frame.ok()) return std::move(frame).error();
    auto bytes = read_byte_view(env, frame.value().args[0]);
    if (!bytes.ok()) return std::move(bytes).error();
    SecretScalar sk;
    BLST_ERROR code = decode_scalar(&sk, bytes.value().bytes());
    // Nothing is constructed from a refused scalar; the local `sk` is simply dropped.
    if (code != BLST_SUCCESS) return Error::library(code);
    return make_from_factory(env, frame.value().self, std::move(sk));
  };
  return finish_call(env, run());
}

// SecretKey.fromHex(hex)
napi_value from_hex(napi_env env, napi_callback_info info) {
  auto run = [&]() -> Result<napi_value> {
    auto frame = read_call_frame<1>(env, info);
    if (!frame.ok()) return std::move(frame).error();
    auto text = read_string(env, frame.value().args[0]);
    if (!text.ok()) return std::move(text).error();
    // Set up as soon as the text is known to exist, so that each return below, a hex error
    // included, wipes it. Being declared after `text`, it is destroyed first, while the string is
    // still there.
    const WipeOnExit wipe_text(text.value());  // the key's digits
    auto bytes = decode_hex_text(text.value(), kSecretKeyLength);
    if (!bytes.ok()) return std::move(bytes).error();
    SecretScalar sk;
    BLST_ERROR code = decode_scalar(&sk, bytes.value());
    // Must follow decode_scalar, which reads these bytes, and must precede the check of `code`, or
    // a refused key would leave its bytes behind.
    secure_wipe(bytes.value().data(), bytes.value().size());
    if (code != BLST_SUCCESS) return Error::library(code);
    return make_from_factory(env, frame.value().self, std::move(sk));
  };
  return finish_call(env, run());
}

// SecretKey.fromKeygen(ikm, info)
napi_value from_keygen(napi_env env, napi_callback_info info) {
  auto run = [&]() -> Result<napi_value> {
    auto read = read_arguments(env, info, read_byte_view, read_optional_byte_view);
    if (!read.ok()) return std::move(read).error();
    const auto& [ikm, key_info] = read.value().values;
    // An absent `info` becomes an empty byte string, so leaving it out and passing zero bytes give
    // the same key.
    const Bytes info_bytes = key_info ? key_info->bytes() : Bytes{};
    SecretScalar sk;
    BLST_ERROR code = keygen(&sk, ikm.bytes(), info_bytes);
    if (code != BLST_SUCCESS) return Error::library(code);
    return make_from_factory(env, read.value().self, std::move(sk));
  };
  return finish_call(env, run());
}

// SecretKey.deriveMasterEip2333(ikm)
napi_value derive_master(napi_env env, napi_callback_info info) {
  auto run = [&]() -> Result<napi_value> {
    auto frame = read_call_frame<1>(env, info);
    if (!frame.ok()) return std::move(frame).error();
    auto ikm = read_byte_view(env, frame.value().args[0]);
    if (!ikm.ok()) return std::move(ikm).error();
    SecretScalar sk;
    BLST_ERROR code = derive_master_eip2333(&sk, ikm.value().bytes());
    if (code != BLST_SUCCESS) return Error::library(code);
    return make_from_factory(env, frame.value().self, std::move(sk));
  };
  return finish_call(env, run());
}

// key.deriveChildEip2333(index)
napi_value derive_child(napi_env env, napi_callback_info info) {
  auto run = [&]() -> Result<napi_value> {
    auto frame = read_call_frame<1>(env, info);
    if (!frame.ok()) return std::move(frame).error();
    auto parent = unwrap_this<ClassId::SecretKey>(env, frame.value().self);
    if (!parent.ok()) return std::move(parent).error();
    // EIP-2333 uses the full 32-bit range for child indexes, with no separate hardened half.
    auto index = read_uint32(env, frame.value().args[0]);
    if (!index.ok()) return std::move(index).error();
    SecretScalar child;
    // Derivation reports no error code, so there is nothing to check. Each call goes down one
    // level: the path m/0/5 is deriveChildEip2333(0) on the master key, then deriveChildEip2333(5)
    // on the result.
    derive_child_eip2333(&child, *parent.value(), index.value());
    // Here `this` is a key and not the constructor, so the instance comes from new_instance and
    // not from make_from_factory.
    return new_instance<ClassId::SecretKey>(env, std::move(child));
  };
  return finish_call(env, run());
}

// key.sign(msg)
napi_value sign(napi_env env, napi_callback_info info) {
  auto run = [&]() -> Result<napi_value> {
    auto frame = read_call_frame<1>(env, info);
    if (!frame.ok()) return std::move(frame).error();
    auto sk = unwrap_this<ClassId::SecretKey>(env, frame.value().self);
    if (!sk.ok()) return std::move(sk).error();
    auto msg = read_byte_view(env, frame.value().args[0]);
    if (!msg.ok()) return std::move(msg).error();
    blst_p2_affine signature;
    // The receiver and the message have both been read by now, so signing starts only with valid
    // inputs. The result goes straight into a Signature, with no encoding in between.
    sign_message(&signature, *sk.value(), msg.value().bytes());
    return new_instance<ClassId::Signature>(env, signature);
  };
  return finish_call(env, run());
}

// key.toPublicKey()
napi_value to_public_key(napi_env env, napi_callback_info info) {
  auto run = [&]() -> Result<napi_value> {
    auto frame = read_call_frame<0>(env, info);
    if (!frame.ok()) return std::move(frame).error();
    auto sk = unwrap_this<ClassId::SecretKey>(env, frame.value().self);
    if (!sk.ok()) return std::move(sk).error();
    blst_p1_affine pk;
    // Computed anew on each call; nothing is stored on the key.
    public_key_of(&pk, *sk.value());
    return new_instance<ClassId::PublicKey>(env, pk);
  };
  return finish_call(env, run());
}

// key.popProve()
napi_value pop_prove(napi_env env, napi_callback_info info) {
  auto run = [&]() -> Result<napi_value> {
    auto frame = read_call_frame<0>(env, info);
    if (!frame.ok()) return std::move(frame).error();
    auto sk = unwrap_this<ClassId::SecretKey>(env, frame.value().self);
    if (!sk.ok()) return std::move(sk).error();
    blst_p2_affine proof;
    // Takes no message: the proof depends on the key alone. It is a G2 point like a signature and
    // so shares the Signature class; the module's popVerify export is its counterpart.
    prove_possession(&proof, *sk.value());
    return new_instance<ClassId::Signature>(env, proof);
  };
  return finish_call(env, run());
}

// key.split(threshold, count): the key as the constant term of a polynomial of degree
// threshold - 1 with fresh random coefficients, its shares at ids 1 ... count and the
// coefficients' public keys.
napi_value split(napi_env env, napi_callback_info info) {
  auto run = [&]() -> Result<napi_value> {
    auto frame = read_call_frame<2>(env, info);
    if (!frame.ok()) return std::move(frame).error();
    auto sk = unwrap_this<ClassId::SecretKey>(env, frame.value().self);
    if (!sk.ok()) return std::move(sk).error();
    // Both arguments are read as plain numbers, so that values such as 2.5 or -1 reach the range
    // checks below and get their messages.
    auto threshold = read_number(env, frame.value().args[0]);
    if (!threshold.ok()) return std::move(threshold).error();
    auto count = read_number(env, frame.value().args[1]);
    if (!count.ok()) return std::move(count).error();
    // Count is checked first because it is the upper limit for threshold: with count 2, a
    // threshold of 3 is refused by the next check.
    if (!is_integer_in(count.value(), 1, kMaxUint32Number)) {
      return Error::status(napi_invalid_arg, "Count must be an integer from 1 to 4294967295");
    }
    if (!is_integer_in(threshold.value(), 1, count.value())) {
      return Error::status(napi_invalid_arg, "Threshold must be an integer from 1 to count");
    }
    // The casts are exact only because both values are now known to be integers from 1 to
    // 4294967295. It also follows that k is at least 1, so coefficients[0] exists.
    const auto k = static_cast<std::size_t>(threshold.value());
    const auto n = static_cast<std::uint32_t>(count.value());

    std::vector<SecretScalar> coefficients(k);  // each wiped when dropped
    // Points into `coefficients`, which must therefore not be resized from here on.
    std::vector<const SecretScalar*> terms(k);
    // A toy case with small numbers: key 7, threshold 2 and random coefficient 4 give shares 11,
    // 15 and 19 at ids 1, 2 and 3. Any two bring back the key; from ids 1 and 2 it is 2 * 11 - 15
    // = 7.
    coefficients[0] = *sk.value();
    for (std::size_t j = 0; j < k; ++j) {
      // Index 0 is skipped so that the key is not overwritten. With threshold 1 no random term
      // exists, the polynomial is constant and each share equals the key itself.
      if (j > 0) random_key(&coefficients[j]);
      terms[j] = &coefficients[j];
    }
    // Index i becomes id i + 1, so a count of 5 gives ids 1 to 5. Id 0 must never be used: the
    // polynomial's value there is the key. The largest index is count - 1, so the addition cannot
    // overflow 32 bits.
    auto shares = write_array(env, n, [&](std::size_t i) -> Result<napi_value> {
      SecretScalar share;
      // Zero only with a chance of about one in 2^255 per share: coefficient 1 and up are random.
      ShareError error = secret_share(&share, terms, share_id(static_cast<std::uint32_t>(i + 1)));
      if (error != ShareError::kNone) return Error::library(BLST_BAD_SCALAR);
      return new_instance<ClassId::SecretKey>(env, std::move(share));
    });
    if (!shares.ok()) return shares;
    // One commitment per coefficient, not per share: 3 of 5 gives five shares and three
    // commitments. The first is the public key of the split key, and the order must stay that of
    // the coefficients, since the position is the power each belongs to.
    auto commitments = write_array(env, k, [&](std::size_t j) -> Result<napi_value> {
      blst_p1_affine pk;
      public_key_of(&pk, coefficients[j]);
      return new_instance<ClassId::PublicKey>(env, pk);
    });
    if (!commitments.ok()) return commitments;
    const Field fields[] = {{"shares", shares.value()}, {"commitments", commitments.value()}};
    return write_object(env, fields);
  };
  return finish_call(env, run());
}

// Chosen at compile time, so toBytes and toHex are two instances of one template and cannot drift
// apart.
enum class ScalarOutput { AsBytes, AsHex };

// key.toBytes() / key.toHex()
template <ScalarOutput Output>
napi_value encode(napi_env env, napi_callback_info info) {
  auto run = [&]() -> Result<napi_value> {
    auto frame = read_call_frame<0>(env, info);
    if (!frame.ok()) return std::move(frame).error();
    auto sk = unwrap_this<ClassId::SecretKey>(env, frame.value().self);
    if (!sk.ok()) return std::move(sk).error();
    // The encoding stays in this local SecretBytes until the JavaScript value has been made from
    // it.
    SecretBytes encoded;
    encode_scalar(encoded.bytes, *sk.value());
    return Output == ScalarOutput::AsBytes ? write_bytes(env, encoded.bytes)
                                           : write_hex(env, encoded.bytes);
  };
  return finish_call(env, run());
}

// The last field is `is_static`: true for the methods that build a key from outside data, false
// for those that unwrap `this` as a key. A wrong flag would put the function on the wrong object.
constexpr Method kMethods[] = {
    {"deriveChildEip2333", guarded<derive_child>, false},
    {"deriveMasterEip2333", guarded<derive_master>, true},
    {"fromBytes", guarded<from_bytes>, true},
    {"fromHex", guarded<from_hex>, true},
    {"fromKeygen", guarded<from_keygen>, true},
    {"sign", guarded<sign>, false},
    {"toBytes", guarded<encode<ScalarOutput::AsBytes>>, false},
    {"toHex", guarded<encode<ScalarOutput::AsHex>>, false},
    {"toPublicKey", guarded<to_public_key>, false},
    // Beyond the members above, after them.
    {"popProve", guarded<pop_prove>, false},
    {"split", guarded<split>, false},
};

}  // namespace

// The span refers to a constexpr table with static storage, so it can be taken while other files
// are still initializing and never dangles.
std::span<const Method> secret_key_methods() { return kMethods; }

}  // namespace korvane_sig
