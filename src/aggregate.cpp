// aggregatePublicKeys, aggregateSignatures, aggregateSerializedPublicKeys and
// aggregateSerializedSignatures: plain sums, one pass, one projective accumulator.

#include "convert.hpp"
#include "groups.hpp"
#include "instance.hpp"
#include "surface.hpp"

namespace korvane_sig {

namespace {

/** A running sum: the first point starts it, every later one is added with mixed addition. */
template <class Group>
class Sum {
 public:
  // Checks `point` first when asked to; the first failure is the caller's answer.
  BLST_ERROR add(const typename Group::Affine& point, bool check) {
    if (check) {
      BLST_ERROR code = Group::check(point);
      if (code != BLST_SUCCESS) return code;
    }
    if (empty_) {
      Group::from_affine(&acc_, point);
      empty_ = false;
    } else {
      Group::add(&acc_, point);
    }
    return BLST_SUCCESS;
  }

  Result<napi_value> write(napi_env env) const {
    typename Group::Affine result;
    Group::to_affine(&result, acc_);
    return new_instance<Group::kClass>(env, result);
  }

 private:
  typename Group::Point acc_{};
  bool empty_ = true;
};

// aggregatePublicKeys(pks, validate) / aggregateSignatures(sigs, sigsGroupcheck)
template <class Group>
napi_value aggregate_instances(napi_env env, napi_callback_info info) {
  auto run = [&]() -> Result<napi_value> {
    auto frame = read_call_frame<2>(env, info);
    if (!frame.ok()) return std::move(frame).error();
    auto points = read_array(env, frame.value().args[0], read_instance<Group::kClass>);
    if (!points.ok()) return std::move(points).error();
    auto check = read_optional_bool(env, frame.value().args[1]);
    if (!check.ok()) return std::move(check).error();
    if (points.value().empty()) return Error::library(BLST_AGGR_TYPE_MISMATCH);

    Sum<Group> sum;
    for (const auto* point : points.value()) {
      BLST_ERROR code = sum.add(*point, check.value().value_or(false));
      if (code != BLST_SUCCESS) return Error::library(code);
    }
    return sum.write(env);
  };
  return finish_call(env, run());
}

// aggregateSerializedPublicKeys(bytes, validate) / aggregateSerializedSignatures(bytes, check):
// each element is decoded, checked and added before the next one is decoded.
template <class Group>
napi_value aggregate_serialized(napi_env env, napi_callback_info info) {
  auto run = [&]() -> Result<napi_value> {
    auto frame = read_call_frame<2>(env, info);
    if (!frame.ok()) return std::move(frame).error();
    auto encoded = read_array(env, frame.value().args[0], read_byte_view);
    if (!encoded.ok()) return std::move(encoded).error();
    auto check = read_optional_bool(env, frame.value().args[1]);
    if (!check.ok()) return std::move(check).error();
    if (encoded.value().empty()) return Error::library(BLST_AGGR_TYPE_MISMATCH);
    Status fresh = refresh_all(encoded.value());  // element accessors may have run JavaScript
    if (!fresh.ok()) return std::move(fresh).error();

    Sum<Group> sum;
    for (const ByteView& bytes : encoded.value()) {
      typename Group::Affine point;
      BLST_ERROR code = Group::decode(&point, bytes.bytes());
      if (code == BLST_SUCCESS) code = sum.add(point, check.value().value_or(false));
      if (code != BLST_SUCCESS) return Error::library(code);
    }
    return sum.write(env);
  };
  return finish_call(env, run());
}

}  // namespace

napi_value aggregate_public_keys(napi_env env, napi_callback_info info) {
  return aggregate_instances<G1>(env, info);
}

napi_value aggregate_signatures(napi_env env, napi_callback_info info) {
  return aggregate_instances<G2>(env, info);
}

napi_value aggregate_serialized_public_keys(napi_env env, napi_callback_info info) {
  return aggregate_serialized<G1>(env, info);
}

napi_value aggregate_serialized_signatures(napi_env env, napi_callback_info info) {
  return aggregate_serialized<G2>(env, info);
}

}  // namespace korvane_sig
