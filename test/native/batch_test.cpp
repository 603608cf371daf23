// Batch verification's two methods against each other and against what each set is: the per-set
// method (each set weighted inside blst's pairing contexts) and the summed one (keys summed per
// distinct message, signatures summed in one multiplication), with chosen weights where a case
// needs them and with seeded random batches otherwise.
//
//   batch-test [seed]

#include <blst.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "check.hpp"
#include "encoding.hpp"
#include "pairing.hpp"
#include "pool.hpp"
#include "signing.hpp"

namespace korvane_sig::test {
namespace {

// Keys and signatures made by the engine's own signing code (signing.hpp).
struct Signer {
  SecretScalar sk;
  blst_p1_affine pk;
};

Signer signer(std::uint64_t index) {
  std::uint8_t ikm[kMinimumIkmLength] = {};
  for (std::size_t b = 0; b < 8; ++b) ikm[b] = static_cast<std::uint8_t>(index >> (8 * b));
  Signer s{};
  check(keygen(&s.sk, ikm, {}) == BLST_SUCCESS, "keygen");
  public_key_of(&s.pk, s.sk);
  return s;
}

blst_p2_affine sign(const Signer& s, Bytes msg) {
  blst_p2_affine out;
  sign_message(&out, s.sk, msg);
  return out;
}

blst_p1_affine negate(const blst_p1_affine& p) {
  blst_p1 q;
  blst_p1_from_affine(&q, &p);
  blst_p1_cneg(&q, true);
  blst_p1_affine out;
  blst_p1_to_affine(&out, &q);
  return out;
}

blst_p2_affine negate(const blst_p2_affine& p) {
  blst_p2 q;
  blst_p2_from_affine(&q, &p);
  blst_p2_cneg(&q, true);
  blst_p2_affine out;
  blst_p2_to_affine(&out, &q);
  return out;
}

// A batch whose sets point into storage it owns. Messages are views of `bytes`, so that equal
// messages can lie at different places.
struct Batch {
  std::vector<std::uint8_t> bytes;
  std::vector<std::pair<std::size_t, std::size_t>> msg_at;  // offset, length
  std::vector<blst_p1_affine> pks;
  std::vector<blst_p2_affine> sigs;

  std::vector<SetRef> sets() const {
    std::vector<SetRef> out;
    for (std::size_t i = 0; i < pks.size(); ++i) {
      out.push_back({Bytes(bytes).subspan(msg_at[i].first, msg_at[i].second), &pks[i], &sigs[i]});
    }
    return out;
  }
};

bool run(const Batch& batch, const std::vector<std::uint64_t>& weights, BatchMethod method,
         bool key_check = false, bool sig_check = false) {
  const BlindingScalars scalars(weights);
  return batch_verify(batch.sets(), key_check, sig_check, scalars, method, true);
}

// Both methods give `expected` with these weights.
void check_both(const std::string& what, const Batch& batch,
                const std::vector<std::uint64_t>& weights, bool expected, bool key_check = false,
                bool sig_check = false) {
  check(run(batch, weights, BatchMethod::kPerSet, key_check, sig_check) == expected,
        what + ": per set");
  check(run(batch, weights, BatchMethod::kSummed, key_check, sig_check) == expected,
        what + ": summed");
}

// Sets that share a message pair with it once, and how that grouping must be made.
void grouping_cases() {
  const std::vector<std::uint8_t> m = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<Signer> signers;
  for (std::uint64_t i = 0; i < 6; ++i) signers.push_back(signer(100 + i));

  // The same message bytes at three places of one buffer (the middle copy not aligned).
  Batch spread;
  spread.bytes = m;
  spread.bytes.push_back(0xff);
  spread.bytes.insert(spread.bytes.end(), m.begin(), m.end());
  spread.bytes.insert(spread.bytes.end(), {0xee, 0xee});
  spread.bytes.insert(spread.bytes.end(), m.begin(), m.end());
  for (std::size_t i = 0; i < 3; ++i) {
    spread.msg_at.push_back({std::vector<std::size_t>{0, 9, 19}[i], m.size()});
    spread.pks.push_back(signers[i].pk);
    spread.sigs.push_back(sign(signers[i], m));
  }
  check_both("same bytes at different offsets", spread, {3, 5, 7}, true);

  // A set whose message differs from the group's in one byte, or is one byte longer or shorter,
  // signed over the group's message: it must not be grouped with it.
  std::vector<std::uint8_t> changed = m;
  changed[7] ^= 1;
  std::vector<std::uint8_t> longer = m;
  longer.push_back(0);
  const std::vector<std::uint8_t> shorter(m.begin(), m.end() - 1);
  for (const auto& [name, other] : {std::pair{"one byte changed", changed},
                                    {"one byte longer", longer},
                                    {"one byte shorter", shorter}}) {
    Batch near;
    near.bytes = m;
    near.bytes.insert(near.bytes.end(), other.begin(), other.end());
    near.msg_at = {{0, m.size()}, {m.size(), other.size()}};
    near.pks = {signers[0].pk, signers[1].pk};
    near.sigs = {sign(signers[0], m), sign(signers[1], m)};
    check_both(std::string(name) + ", signed over the other message", near, {11, 13}, false);
    near.sigs[1] = sign(signers[1], other);
    check_both(std::string(name) + ", signed over its own message", near, {11, 13}, true);
  }

  // A bad set inside a group of four, at each position.
  for (std::size_t bad = 0; bad < 4; ++bad) {
    Batch group;
    group.bytes = m;
    for (std::size_t i = 0; i < 4; ++i) {
      group.msg_at.push_back({0, m.size()});
      group.pks.push_back(signers[i].pk);
      group.sigs.push_back(sign(signers[i], m));
    }
    group.sigs[bad] = sign(signers[bad], changed);
    check_both("bad set " + std::to_string(bad) + " in a group", group, {2, 3, 5, 7}, false);
  }

  // A key at infinity in a group fails the batch, with or without the key check.
  Batch with_infinity;
  with_infinity.bytes = m;
  for (std::size_t i = 0; i < 3; ++i) {
    with_infinity.msg_at.push_back({0, m.size()});
    with_infinity.pks.push_back(signers[i].pk);
    with_infinity.sigs.push_back(sign(signers[i], m));
  }
  with_infinity.pks[1] = blst_p1_affine{};
  with_infinity.sigs[1] = blst_p2_affine{};
  check_both("a key at infinity in a group", with_infinity, {3, 5, 7}, false);
  check_both("a key at infinity in a group, keys checked", with_infinity, {3, 5, 7}, false, true,
             true);

  // Keys P and -P on one message with equal weights: the group's key sum is at infinity and so
  // is the signatures' sum; both sets are valid. Beside another group, and as the only group
  // (then no pair is left at all). The summed method must not take the empty sum for a failure;
  // blst's own per-set routine is not asked about these weights.
  const Signer& s = signers[4];
  Batch cancel;
  cancel.bytes = m;
  cancel.bytes.insert(cancel.bytes.end(), changed.begin(), changed.end());
  cancel.msg_at = {{0, m.size()}, {0, m.size()}, {m.size(), changed.size()}};
  cancel.pks = {s.pk, negate(s.pk), signers[5].pk};
  cancel.sigs = {sign(s, m), negate(sign(s, m)), sign(signers[5], changed)};
  check(run(cancel, {9, 9, 4}, BatchMethod::kSummed), "a key sum at infinity beside a group");
  check(run(cancel, {9, 8, 4}, BatchMethod::kSummed), "the same sets, other weights");
  check(run(cancel, {9, 8, 4}, BatchMethod::kPerSet), "the same sets, other weights, per set");
  cancel.sigs[2] = sign(signers[5], m);
  check(!run(cancel, {9, 9, 4}, BatchMethod::kSummed), "a key sum at infinity, a bad neighbour");
  cancel.pks.pop_back();
  cancel.sigs.pop_back();
  cancel.msg_at.pop_back();
  check(run(cancel, {9, 9}, BatchMethod::kSummed), "the only group's key sum at infinity");
  cancel.sigs[1] = sign(s, changed);
  check(!run(cancel, {9, 9}, BatchMethod::kSummed),
        "the only group's key sum at infinity, a signature sum that is not");
}

// A point of order 13 outside G2: r·(h2/169)·Q for a point Q of the twist outside G2 (h2, G2's
// cofactor, is divisible by 169). The scalar, little-endian, 755 bits.
blst_p2_affine order_13_point() {
  constexpr char kScalarHex[] =
      "04005449cda731a7136c440a0c65b728ba1c1fa6b6708356f3b9bdc84396cab33907d71557a7d33677f5d45f7c"
      "edb8cfdac10ff1fc5b48d6461e907737d78e96568f2d18c750b4b3ca5c33c3fd8ff8a70629888281914529f4e3"
      "380941cfdd";
  std::vector<std::uint8_t> scalar;  // little-endian
  for (std::size_t i = sizeof kScalarHex - 1; i >= 2; i -= 2) {
    scalar.push_back(
        static_cast<std::uint8_t>(std::stoul(std::string(kScalarHex + i - 2, 2), nullptr, 16)));
  }
  std::uint8_t encoded[96] = {0x80};
  encoded[95] = 0x02;
  blst_p2_affine q;
  check(blst_p2_uncompress(&q, encoded) == BLST_SUCCESS, "the point outside G2 decodes");
  blst_p2 p;
  blst_p2_from_affine(&p, &q);
  blst_p2_mult(&p, &p, scalar.data(), 755);
  blst_p2_affine t;
  blst_p2_to_affine(&t, &p);
  blst_p2 times13;
  const std::uint8_t thirteen = 13;
  blst_p2_from_affine(&times13, &t);
  blst_p2_mult(&times13, &times13, &thirteen, 4);
  check(!blst_p2_affine_is_inf(&t) && blst_p2_is_inf(&times13), "T13 has order 13");
  return t;
}

blst_p2_affine add(const blst_p2_affine& a, const blst_p2_affine& b) {
  blst_p2 sum;
  blst_p2_from_affine(&sum, &a);
  blst_p2_add_or_double_affine(&sum, &sum, &b);
  blst_p2_affine out;
  blst_p2_to_affine(&out, &sum);
  return out;
}

// Without the subgroup check, a batch whose signatures carry parts of order 13 that cancel in the
// weighted sum of all signatures holds, whichever way the sum is cut over the pool: a sum paired
// piece by piece would hold only if each piece's parts cancelled. The two bad sets sit at the two
// ends, so that any cut in two or more pieces separates them.
void cut_independence() {
  const blst_p2_affine t13 = order_13_point();
  Batch batch;
  constexpr std::size_t kSets = 32;
  for (std::size_t i = 0; i < kSets; ++i) {
    const std::vector<std::uint8_t> msg = {static_cast<std::uint8_t>(i), 0x13};
    const Signer who = signer(500 + i);
    batch.msg_at.push_back({batch.bytes.size(), msg.size()});
    batch.bytes.insert(batch.bytes.end(), msg.begin(), msg.end());
    batch.pks.push_back(who.pk);
    batch.sigs.push_back(sign(who, msg));
  }
  batch.sigs.front() = add(batch.sigs.front(), t13);
  batch.sigs.back() = add(batch.sigs.back(), t13);
  std::vector<std::uint64_t> weights(kSets);
  for (std::size_t i = 0; i < kSets; ++i) weights[i] = 1000 + 7 * i;
  weights.front() = 13 * 1001 + 1;
  weights.back() = 13 * 2002 + 12;  // 1 + 12: the parts cancel in the whole sum
  const std::string pool = " on a pool of " + std::to_string(Pool::get().size()) + " threads";
  check_both("order-13 parts that cancel in the whole sum" + pool, batch, weights, true);
  weights.back() = 13 * 2002 + 11;  // 1 + 11: they do not
  check_both("order-13 parts that do not cancel" + pool, batch, weights, false);
}

// Random batches: messages drawn from a few, some of them repeated, of lengths 0 to 40, each set
// valid or bad in one of several ways; both methods with the same weights must agree with the
// batch's validity.
void random_trials(std::mt19937_64& rng) {
  std::vector<Signer> signers;
  for (std::uint64_t i = 0; i < 48; ++i) signers.push_back(signer(i));
  for (int trial = 0; trial < 120; ++trial) {
    const std::size_t n = 1 + rng() % 48;
    const std::size_t distinct = 1 + rng() % n;
    std::vector<std::vector<std::uint8_t>> pool(distinct);
    for (auto& msg : pool) {
      msg.resize(rng() % 41);
      for (auto& b : msg) b = static_cast<std::uint8_t>(rng());
    }
    Batch batch;
    bool valid = true;
    const int bad_chance = static_cast<int>(rng() % 3);  // none, some, many
    for (std::size_t i = 0; i < n; ++i) {
      const auto& msg = pool[rng() % distinct];
      batch.msg_at.push_back({batch.bytes.size(), msg.size()});
      batch.bytes.insert(batch.bytes.end(), msg.begin(), msg.end());
      const Signer& who = signers[i];
      batch.pks.push_back(who.pk);
      batch.sigs.push_back(sign(who, msg));
      if (bad_chance == 0 || static_cast<int>(rng() % 8) >= bad_chance) continue;
      valid = false;
      switch (rng() % 3) {
        case 0: {  // signed over another message
          std::vector<std::uint8_t> other = msg;
          other.push_back(static_cast<std::uint8_t>(i));
          batch.sigs.back() = sign(who, other);
          break;
        }
        case 1:  // another signer's key
          batch.pks.back() = signers[(i + 1) % signers.size()].pk;
          break;
        default:  // signature at infinity
          batch.sigs.back() = blst_p2_affine{};
      }
    }
    std::vector<std::uint64_t> weights(n);
    for (auto& w : weights) w = rng() | 1;
    const bool key_check = rng() % 2, sig_check = rng() % 2;
    const std::string what = "trial " + std::to_string(trial) + " (" + std::to_string(n) +
                             " sets, " + std::to_string(distinct) + " messages)";
    check_both(what, batch, weights, valid, key_check, sig_check);
    // The method chosen for the batch, with fresh weights.
    check(batch_verify(batch.sets(), key_check, sig_check, true) == valid, what + ": fastest");
  }
}

}  // namespace
}  // namespace korvane_sig::test

int main(int argc, char** argv) {
  using namespace korvane_sig::test;
  std::mt19937_64 rng = seeded_rng(argc, argv, "batch-test", korvane_sig::Pool::get().size());
  grouping_cases();
  cut_independence();
  random_trials(rng);
  return report("batch-test");
}
