// aggregatePublicKeys, aggregateSignatures, aggregateSerializedPublicKeys and
// aggregateSerializedSignatures: plain sums, one pass, one projective accumulator.

#include "convert.hpp"
#include "instance.hpp"
#include "point_class.hpp"
#include "surface.hpp"

namespace korvane_sig {

namespace {

/** A plain sum of one point class, each point checked first when asked to; the first failure is
 * the caller's answer. */
template <class PointClass>
class CheckedSum {
 public:
  BLST_ERROR add(const typename PointClass::Affine& point, bool check) {
    if (check) {
      BLST_ERROR code = PointClass::check(point);
      if (code != BLST_SUCCESS) return code;
    }
    sum_.add(point);
    return BLST_SUCCESS;
  }

  Result<napi_value> write(napi_env env) const {
    return new_instance<PointClass::kClass>(env, sum_.affine());
  }

 private:
  Sum<PointClass> sum_;
};

// aggregatePublicKeys(pks, validate) / aggregateSignatures(sigs, sigsGroupcheck)
template <class PointClass>
napi_value aggregate_instances(napi_env env, napi_callback_info info) {
  auto run = [&]() -> Result<napi_value> {
    auto read = read_arguments(env, info, read_array_of<read_instance<PointClass::kClass>>,
                               read_optional_bool);
    if (!read.ok()) return std::move(read).error();
    const auto& [points, check] = read.value().values;
    if (points.empty()) return Error::library(BLST_AGGR_TYPE_MISMATCH);

    CheckedSum<PointClass> sum;
    for (const auto* point : points) {
      BLST_ERROR code = sum.add(*point, check.value_or(false));
      if (code != BLST_SUCCESS) return Error::library(code);
    }
    return sum.write(env);
  };
  return finish_call(env, run());
}

// aggregateSerializedPublicKeys(bytes, validate) / aggregateSerializedSignatures(bytes, check):
// each element is decoded, checked and added before the next one is decoded.
template <class PointClass>
napi_value aggregate_serialized(napi_env env, napi_callback_info info) {
  auto run = [&]() -> Result<napi_value> {
    auto read = read_arguments(env, info, read_array_of<read_byte_view>, read_optional_bool);
    if (!read.ok()) return std::move(read).error();
    auto& [encoded, check] = read.value().values;
    if (encoded.empty()) return Error::library(BLST_AGGR_TYPE_MISMATCH);
    Status fresh = refresh_all(encoded);  // element accessors may have run JavaScript
    if (!fresh.ok()) return std::move(fresh).error();

    CheckedSum<PointClass> sum;
    for (const ByteView& bytes : encoded) {
      typename PointClass::Affine point;
      BLST_ERROR code = PointClass::decode(&point, bytes.bytes());
      if (code == BLST_SUCCESS) code = sum.add(point, check.value_or(false));
      if (code != BLST_SUCCESS) return Error::library(code);
    }
    return sum.write(env);
  };
  return finish_call(env, run());
}

}  // namespace

napi_value aggregate_public_keys(napi_env env, napi_callback_info info) {
  return aggregate_instances<PublicKeyClass>(env, info);
}

napi_value aggregate_signatures(napi_env env, napi_callback_info info) {
  return aggregate_instances<SignatureClass>(env, info);
}

napi_value aggregate_serialized_public_keys(napi_env env, napi_callback_info info) {
  return aggregate_serialized<PublicKeyClass>(env, info);
}

napi_value aggregate_serialized_signatures(napi_env env, napi_callback_info info) {
  return aggregate_serialized<SignatureClass>(env, info);
}

}  // namespace korvane_sig
