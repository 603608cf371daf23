#!/usr/bin/env bash
# Runs the conformance-vector tests against the built add-on on an emulated x86-64 CPU without
# ADX and BMI2 (qemu user mode), so that blst's run-time dispatch is shown to pick the plain
# code paths. First shows that the emulation really refuses those instructions, and that a blst
# built for them at compile time dies there, so a green run means something.
#
# Needs qemu-x86_64 (Debian package qemu-user) and a C compiler (gcc); as root it installs them
# with apt-get when they are missing (scripts/dev/tools.sh). KORVANE_SIG_OLD_CPU picks the qemu CPU model (Nehalem).
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$SECONDS

cpu=${KORVANE_SIG_OLD_CPU:-Nehalem}
addon=${KORVANE_SIG_TEST_ADDON:-$PWD/build/Release/korvane_sig.node}
blst_src=${BLST_SRC:-$PWD/deps/blst}
tests=(secret-key verify aggregate points)

if [ "$(uname -m)" != x86_64 ]; then
  echo "test-old-cpu: needs an x86-64 host, this is $(uname -m)" >&2
  exit 1
fi

bash scripts/dev/tools.sh qemu-x86_64 cc

if [ ! -f "$addon" ]; then
  node scripts/install/build.mjs
fi
[ -f "$addon" ] || { echo "test-old-cpu: no add-on at $addon" >&2; exit 1; }

# qemu-user only emulates the process it starts: a child that node spawns runs on the host CPU.
# So qemu is pointed at the real node binary, and each test file runs in that one process.
node_bin=$(readlink -f "$(command -v node)")
if [ "$(head -c 4 "$node_bin" | od -An -c | tr -d ' ')" != '177ELF' ]; then
  echo "test-old-cpu: $node_bin is not an ELF binary; qemu needs the real node" >&2
  exit 1
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# A guest that dies of SIGILL would otherwise leave a qemu core file in the working directory.
ulimit -c 0

# Models such as Broadwell list features TCG lacks; the warnings are noise here.
emulate() { # model command...
  local model=$1
  shift
  qemu-x86_64 -cpu "$model" "$@" 2> >(grep -v "TCG doesn't support requested feature" >&2)
}
# Runs a command in a subshell and prints its exit status, so that a crash is a result.
status_of() { (
  set +e
  "$@" >"$tmp/out" 2>&1
  echo $?
); }
host_has() { grep -qw "$1" /proc/cpuinfo; }
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
expect_sigill() { # label command...
  local label=$1 rc
  shift
  rc=$(status_of "$@")
  if [ "$rc" = 132 ]; then
    echo "  $label: SIGILL, as it must"
  else
    fail "$label: expected SIGILL (status 132), got status $rc: $(head -c 300 "$tmp/out")"
  fi
}
expect_ok() { # label command...
  local label=$1 rc
  shift
  rc=$(status_of "$@")
  if [ "$rc" = 0 ]; then
    echo "  $label: ran ($(tail -n 1 "$tmp/out"))"
  else
    fail "$label: status $rc: $(head -c 300 "$tmp/out")"
  fi
}

# --- 1. the emulated CPU really lacks ADX and BMI2 ---------------------------------------------
cat >"$tmp/probe.c" <<'EOF'
#include <cpuid.h>
#include <stdio.h>
#include <string.h>
int main(int argc, char **argv) {
  unsigned long a = 1, b = 2, hi, lo;
  unsigned eax, ebx = 0, ecx, edx;
  const char *what = argc > 1 ? argv[1] : "";
  if (!strcmp(what, "cpuid")) {
    /* What blst's dispatch reads: leaf 7, EBX bit 8 is BMI2, bit 19 is ADX. */
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    printf("cpuid says adx=%u bmi2=%u\n", (ebx >> 19) & 1, (ebx >> 8) & 1);
  } else if (!strcmp(what, "adcx")) {
    __asm__ volatile("adcx %1, %0" : "+r"(a) : "r"(b) : "cc");
    printf("adcx gave %lu\n", a);
  } else if (!strcmp(what, "mulx")) {
    __asm__ volatile("mulx %2, %0, %1" : "=r"(lo), "=r"(hi) : "r"(b), "d"(a));
    printf("mulx gave %lu\n", lo);
  } else {
    return 2;
  }
  return 0;
}
EOF
cc -O1 -o "$tmp/probe" "$tmp/probe.c"

echo "== the emulated CPU ($cpu) lacks ADX and BMI2"
if [ "$(emulate "$cpu" "$tmp/probe" cpuid)" != 'cpuid says adx=0 bmi2=0' ]; then
  fail "$cpu reports ADX or BMI2: $(emulate "$cpu" "$tmp/probe" cpuid)"
else
  echo "  $cpu: $(emulate "$cpu" "$tmp/probe" cpuid)"
fi
expect_sigill "adcx under $cpu" emulate "$cpu" "$tmp/probe" adcx
expect_sigill "mulx under $cpu" emulate "$cpu" "$tmp/probe" mulx
# The same instructions on an emulated CPU that has them: the SIGILL above is the model's doing.
expect_ok "adcx under Broadwell" emulate Broadwell "$tmp/probe" adcx
expect_ok "mulx under Broadwell" emulate Broadwell "$tmp/probe" mulx
if host_has adx && host_has bmi2; then
  expect_ok "adcx natively" "$tmp/probe" adcx
  expect_ok "mulx natively" "$tmp/probe" mulx
fi

# --- 2. blst built for ADX at compile time dies there; the portable build runs -----------------
# -D__ADX__ alone makes blst call its ADX/BMI2 assembly unconditionally, without letting the
# compiler use newer instructions elsewhere, so a SIGILL can only come from those paths.
cat >"$tmp/pairing.c" <<'EOF'
#include <stdio.h>
#include <string.h>
#include "blst.h"
int main(void) {
  static const char dst[] = "BLS_SIG_BLS12381G2_XMD:SHA-256_SSWU_RO_POP_";
  static const byte msg[] = "old cpu";
  byte ikm[32];
  blst_scalar sk;
  blst_p1 pk;
  blst_p2 hash, sig;
  blst_p1_affine pk_a;
  blst_p2_affine sig_a;
  memset(ikm, 7, sizeof ikm);
  blst_keygen(&sk, ikm, sizeof ikm, NULL, 0);
  blst_sk_to_pk_in_g1(&pk, &sk);
  blst_hash_to_g2(&hash, msg, sizeof msg - 1, (const byte *)dst, sizeof dst - 1, NULL, 0);
  blst_sign_pk_in_g1(&sig, &hash, &sk);
  blst_p1_to_affine(&pk_a, &pk);
  blst_p2_to_affine(&sig_a, &sig);
  BLST_ERROR err = blst_core_verify_pk_in_g1(&pk_a, &sig_a, 1, msg, sizeof msg - 1,
                                             (const byte *)dst, sizeof dst - 1, NULL, 0);
  printf("pairing check %s\n", err == BLST_SUCCESS ? "ok" : "FAILED");
  return err == BLST_SUCCESS ? 0 : 1;
}
EOF
blst_build() { # name defines...
  local name=$1
  shift
  cc -O2 -fno-builtin "$@" -I"$blst_src/bindings" -o "$tmp/$name" "$tmp/pairing.c" \
    "$blst_src/src/server.c" "$blst_src/build/assembly.S"
}
echo "== blst with compile-time ADX against the portable build"
blst_build pairing-adx -D__ADX__ &
adx_build=$!
blst_build pairing-portable -D__BLST_PORTABLE__
wait "$adx_build"
expect_sigill "compile-time ADX blst under $cpu" emulate "$cpu" "$tmp/pairing-adx"
expect_ok "compile-time ADX blst under Broadwell" emulate Broadwell "$tmp/pairing-adx"
expect_ok "portable blst under $cpu" emulate "$cpu" "$tmp/pairing-portable"
if command -v objdump >/dev/null 2>&1; then
  # The add-on carries the ADX/BMI2 code too; passing below means the dispatch stepped round it.
  count=$(objdump -d "$addon" | grep -cE '\s(adcx|adox|mulx)\s' || true)
  echo "  the add-on holds $count ADX/BMI2 instructions"
  [ "$count" -gt 0 ] || fail "no ADX/BMI2 code in the add-on: is it the portable build?"
fi

# --- 3. the conformance tests under the emulated CPU -------------------------------------------
echo "== conformance tests under qemu-x86_64 -cpu $cpu"
passed=0
failed=0
tap_count() { sed -n "s/^# $1 \([0-9]*\)$/\1/p" "$2" | tail -n 1; }
for name in "${tests[@]}"; do
  file=test/$name.test.mjs
  log=$tmp/$name.log
  t0=$SECONDS
  rc=$(status_of timeout 900 qemu-x86_64 -cpu "$cpu" "$node_bin" --test-reporter=tap "$file")
  cp "$tmp/out" "$log"
  total=$(tap_count tests "$log")
  pass=$(tap_count pass "$log")
  bad=$(($(tap_count fail "$log") + $(tap_count cancelled "$log") + 0))
  echo "  $file: ${pass:-no} of ${total:-no} tests passed, status $rc, $((SECONDS - t0)) s"
  passed=$((passed + ${pass:-0}))
  if [ "$rc" != 0 ] || [ -z "$pass" ] || [ "$pass" = 0 ] || [ "$pass" != "$total" ] || [ "$bad" != 0 ]; then
    tail -n 60 "$log" | sed 's/^/    /'
    fail "$file under $cpu"
    # A crash reports no failed test of its own; it still counts as one.
    failed=$((failed + (bad > 0 ? bad : 1)))
  fi
done

echo "took $((SECONDS - start)) s"
echo "old-cpu: $passed passed, $failed failed"
if [ "$failures" != 0 ]; then
  echo "test-old-cpu: $failures check(s) failed" >&2
  exit 1
fi
