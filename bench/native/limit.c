/*
 * The limit the add-on is measured against: the same work done with blst's C API directly, no
 * JavaScript and no Node-API in the way. Batch operations also run on P threads, each owning a
 * pairing context, with the same claim-a-set-from-a-shared-counter pattern as the add-on's pool.
 * Batch verification is timed with both methods, and its limit is the faster of the two:
 *   per set: each set's key and signature weighted inside blst_pairing_chk_n_mul_n_aggr_pk_in_g1;
 *   summed:  the signatures weighted and summed in one multi-scalar multiplication (in pieces
 *            beside the pairings, each piece pairing its part with the generator), the keys of
 *            each distinct message weighted and summed, and each sum paired once with its message.
 *
 *   blst-limit INPUT THREADS [--pairings-only] [--batch-only] [--label TEXT] [SIZE...]
 *
 * SIZE: batch sizes to time. --pairings-only: only aggregateVerify and batch verification (the
 * single-thread operations are otherwise timed when THREADS is 1); --batch-only: only batch
 * verification. --label: appended to the batch operations' names (for inputs whose messages
 * repeat).
 *
 * INPUT is written by bench/run.mjs: a 4-byte little-endian count n, then n records of
 * secret key (32 bytes, big-endian), message (32 bytes), public key (48, compressed),
 * signature (96, compressed). Every operation is timed (warm-up, then the median of repeated
 * runs) and printed as one JSON line: {"op": ..., "threads": ..., "median_ms": ...}.
 */
#define _GNU_SOURCE
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <time.h>

#include "blst.h"
#include "blst_aux.h"

/* The domain separation tag mixed into hash-to-curve. Signing and verification here must use the
   same bytes, because a signature over a point hashed under one tag does not verify under another. */
static const byte DST[] = "BLS_SIG_BLS12381G2_XMD:SHA-256_SSWU_RO_POP_";
/* sizeof counts the literal's terminating NUL, which is not part of the tag. */
#define DST_LEN (sizeof DST - 1)

/* Matches one input record byte for byte: 32 + 32 + 48 + 96 = 208 bytes. Byte arrays need no
   padding, so main can fread straight into an array of these; reordering fields would break the
   input format. */
typedef struct {
  byte sk[32];
  byte msg[32];
  byte pk[48];
  byte sig[96];
} record;

/* Filled by main before the pool starts and only read afterwards, so the threads share these
   arrays without locking. Index i means the same record in records, sks, pks and sigs. */
static record* records;
static size_t n_records;
static blst_scalar* sks;
static blst_p1_affine* pks;
static blst_p2_affine* sigs;

/* The monotonic clock is used so that a wall-clock adjustment cannot distort an interval. 2 s and
   500000 ns give 2000.5. */
static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* Subtracting the two comparisons yields -1, 0 or 1. Returning the difference as an int would make
   times such as 0.2 and 0.7 ms look equal. */
static int cmp_double(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

/* Collects the operations' results; as it is volatile, the compiler must perform the writes and
   cannot drop the timed work as unused. */
static volatile int sink;

/* Warm-up, then at least 10 runs and at least ~1 s, capped at 2000 runs; the median. */
static double measure(int (*op)(size_t), size_t arg) {
  /* The untimed calls also fill the caches that some operations build on their first call for a
     given n, such as the aggregate signature in op_aggregate_verify. */
  for (int i = 0; i < 3; i++) sink += op(arg);
  /* Static to keep 16000 bytes off the stack, which makes this function non-reentrant; main alone
     calls it. */
  static double times[2000];
  int runs = 0;
  double start = now_ms();
  /* A 300 ms operation gets 10 runs, a 5 ms one about 200, and a 0.1 ms one stops at the 2000 cap
     after about 200 ms. */
  while (runs < 2000 && (runs < 10 || now_ms() - start < 1000)) {
    double t0 = now_ms();
    sink += op(arg);
    times[runs++] = now_ms() - t0;
  }
  qsort(times, runs, sizeof times[0], cmp_double);
  /* With an even number of runs this takes the upper middle value: for 10 runs, index 5, the sixth
     smallest. */
  return times[runs / 2];
}

/* The name is printed without JSON escaping, so it must hold no quotes or backslashes. Flushing
   hands each line to a reading process as soon as it is measured. */
static void report(const char* op, int threads, double ms) {
  printf("{\"op\":\"%s\",\"threads\":%d,\"median_ms\":%.6f}\n", op, threads, ms);
  fflush(stdout);
}

/* --- single operations -------------------------------------------------------------------- */

static int op_sign(size_t i) {
  blst_p2 hash;
  blst_p2_affine sig;
  blst_hash_to_g2(&hash, records[i].msg, 32, DST, DST_LEN, NULL, 0);
  /* The NULL first output skips serialization, so the timing covers hashing, the scalar
     multiplication and the conversion to affine. */
  blst_sign_pk2_in_g1(NULL, &sig, &hash, &sks[i]);
  /* One bit of the result ties the return value to the computation for sink; it says nothing about
     success. */
  return sig.x.fp[0].l[0] & 1;
}

/* Works on points main has already decoded, so decompression is not timed. main also calls it to
   check each record before timing starts. */
static int op_verify(size_t i) {
  return blst_core_verify_pk_in_g1(&pks[i], &sigs[i], 1, records[i].msg, 32, DST, DST_LEN, NULL,
                                   0) == BLST_SUCCESS;
}

/* Uncompressing establishes that the point is on the curve; infinity and membership of the
   prime-order subgroup need their own tests. */
static int op_decode_key(size_t i) {
  blst_p1_affine pk;
  if (blst_p1_uncompress(&pk, records[i].pk) != BLST_SUCCESS) return 0;
  return !blst_p1_affine_is_inf(&pk) && blst_p1_affine_in_g1(&pk);
}

static int op_decode_sig(size_t i) {
  blst_p2_affine sig;
  if (blst_p2_uncompress(&sig, records[i].sig) != BLST_SUCCESS) return 0;
  return !blst_p2_affine_is_inf(&sig) && blst_p2_affine_in_g2(&sig);
}

/* Keeps the accumulator in projective form and converts to affine once at the end, so the costly
   field inversion is paid once rather than per key. Needs n of at least 1, since pks[0] seeds the
   sum. */
static int op_aggregate_keys(size_t n) {
  blst_p1 acc;
  blst_p1_from_affine(&acc, &pks[0]);
  /* The add-or-double form also handles an accumulator equal to the next key, as when the first
     two keys are the same; plain addition formulas do not. */
  for (size_t i = 1; i < n; i++) blst_p1_add_or_double_affine(&acc, &acc, &pks[i]);
  blst_p1_affine out;
  blst_p1_to_affine(&out, &acc);
  return out.x.l[0] & 1;
}

/* The G2 counterpart of op_aggregate_keys, with the same need for n of at least 1. */
static int op_aggregate_sigs(size_t n) {
  blst_p2 acc;
  blst_p2_from_affine(&acc, &sigs[0]);
  for (size_t i = 1; i < n; i++) blst_p2_add_or_double_affine(&acc, &acc, &sigs[i]);
  blst_p2_affine out;
  blst_p2_to_affine(&out, &acc);
  return out.x.fp[0].l[0] & 1;
}

/* Unlike op_aggregate_keys, includes decompressing each key in the timing. There is no subgroup
   check, and a failed decode ends the run with 0. */
static int op_aggregate_key_bytes(size_t n) {
  blst_p1 acc;
  for (size_t i = 0; i < n; i++) {
    blst_p1_affine pk;
    if (blst_p1_uncompress(&pk, records[i].pk) != BLST_SUCCESS) return 0;
    /* The accumulator is uninitialized until the first point seeds it. */
    if (i == 0)
      blst_p1_from_affine(&acc, &pk);
    else
      blst_p1_add_or_double_affine(&acc, &acc, &pk);
  }
  blst_p1_affine out;
  blst_p1_to_affine(&out, &acc);
  return out.x.l[0] & 1;
}

static int op_aggregate_sig_bytes(size_t n) {
  blst_p2 acc;
  for (size_t i = 0; i < n; i++) {
    blst_p2_affine sig;
    if (blst_p2_uncompress(&sig, records[i].sig) != BLST_SUCCESS) return 0;
    if (i == 0)
      blst_p2_from_affine(&acc, &sig);
    else
      blst_p2_add_or_double_affine(&acc, &acc, &sig);
  }
  blst_p2_affine out;
  blst_p2_to_affine(&out, &acc);
  return out.x.fp[0].l[0] & 1;
}

static int op_fast_aggregate_verify(size_t n) {
  /* Every record signs its own message, so a same-message aggregate is made once up front. */
  static blst_p2_affine aggregate;
  static blst_p1_affine aggregate_key;
  /* Remembers which n the cached aggregate belongs to. It starts at 0, so the first call with a
     nonzero n builds the aggregate, during measure's warm-up. */
  static size_t made;
  if (made != n) {
    blst_scalar sum;
    memset(&sum, 0, sizeof sum);
    /* Signing once with the sum of the keys gives the same point as adding n signatures on one
       message: a*H + b*H = (a + b)*H. */
    for (size_t i = 0; i < n; i++) blst_sk_add_n_check(&sum, &sum, &sks[i]);
    blst_p2 hash;
    blst_hash_to_g2(&hash, records[0].msg, 32, DST, DST_LEN, NULL, 0);
    blst_sign_pk2_in_g1(NULL, &aggregate, &hash, &sum);
    made = n;
  }
  /* From here on the work is repeated in each timed run: summing the keys, then a single
     verification against the cached aggregate. */
  blst_p1 acc;
  blst_p1_from_affine(&acc, &pks[0]);
  for (size_t i = 1; i < n; i++) blst_p1_add_or_double_affine(&acc, &acc, &pks[i]);
  blst_p1_to_affine(&aggregate_key, &acc);
  return blst_core_verify_pk_in_g1(&aggregate_key, &aggregate, 1, records[0].msg, 32, DST, DST_LEN,
                                   NULL, 0) == BLST_SUCCESS;
}

/* Blinded sum of n sets: decode and check every signature, draw scalars, two multi-scalar
 * multiplications with 64-bit scalars. */
static int op_aggregate_with_randomness(size_t n) {
  blst_p2_affine* decoded = malloc(n * sizeof *decoded);
  byte* scalars = malloc(n * 8);
  int ok = 1;
  for (size_t i = 0; i < n && ok; i++) {
    ok = blst_p2_uncompress(&decoded[i], records[i].sig) == BLST_SUCCESS &&
         !blst_p2_affine_is_inf(&decoded[i]) && blst_p2_affine_in_g2(&decoded[i]);
  }
  /* A short read counts as failure, since part of the scalars would be uninitialized. */
  if (getrandom(scalars, n * 8, 0) != (ssize_t)(n * 8)) ok = 0;
  if (ok) {
    /* blst takes arrays of pointers; a NULL after the first pointer means the remaining points
       follow it contiguously. The scalar array works the same way. */
    const blst_p1_affine* p1[2] = {pks, NULL};
    const blst_p2_affine* p2[2] = {decoded, NULL};
    const byte* s[2] = {scalars, NULL};
    /* Sized for G2, whose points are larger, so the one buffer also serves the G1 multiplication
       that runs before it. */
    limb_t* scratch = malloc(blst_p2s_mult_pippenger_scratch_sizeof(n));
    blst_p1 pk;
    blst_p2 sig;
    blst_p1s_mult_pippenger(&pk, p1, n, s, 64, scratch);
    blst_p2s_mult_pippenger(&sig, p2, n, s, 64, scratch);
    free(scratch);
    /* Reuses ok as a result-dependent bit for sink, so 0 here does not mean failure. */
    ok = (int)(pk.x.l[0] ^ sig.x.fp[0].l[0]) & 1;
  }
  free(decoded);
  free(scalars);
  return ok;
}

/* --- pairing work over P threads -------------------------------------------------------- */

enum { PAIRS, BATCH_PER_SET, BATCH_SUMMED };

/* The job shared by the threads for one run. It lives on the stack of the calling operation, which
   is sound because run_pairings returns only after the workers have finished with it. Apart from
   the two atomics, it is read-only during the run. */
typedef struct {
  size_t n;
  int mode;                   /* PAIRS: (key, message) pairs; or a batch method */
  const blst_scalar* scalars; /* BATCH_PER_SET */
  const byte* scalar_bytes;   /* BATCH_SUMMED: 8 bytes per set */
  size_t sig_pieces;          /* BATCH_SUMMED: pieces of the signatures' multiplication */
  size_t groups;              /* BATCH_SUMMED: distinct messages */
  const size_t* order;        /* BATCH_SUMMED: sets sorted by message */
  const size_t* group_begin;  /* BATCH_SUMMED: group g is order[group_begin[g] .. [g+1]) */
  /* The next unclaimed item. It ends above the item count when threads overshoot while finding
     nothing left. */
  atomic_size_t next;
  /* Starts at 1; a thread whose item fails clears it, and the others stop before their next claim. */
  atomic_int valid;
} pairing_work;

/* Per-thread scratch for the summed method's multiplications. */
typedef struct {
  blst_p1_affine* keys;
  byte* scalars;
  limb_t* scratch;
  size_t scratch_size;
} thread_scratch;

/* Grows the buffer on demand and keeps it between runs, so repeated runs do not allocate. Old
   contents are dropped, and a larger request invalidates the pointer returned before. */
static limb_t* scratch_for(thread_scratch* ts, size_t size) {
  if (size > ts->scratch_size) {
    free(ts->scratch);
    ts->scratch = malloc(size);
    ts->scratch_size = size;
  }
  return ts->scratch;
}

/* Items below sig_pieces are slices of the signatures, the rest are message groups: with 4 pieces
   and 10 groups, items 0..3 are slices and 4..13 are groups 0..9. The context collects the pairs
   of both kinds, whose product must be one for a valid batch. */
static BLST_ERROR summed_item(blst_pairing* ctx, pairing_work* w, size_t i, thread_scratch* ts) {
  if (i < w->sig_pieces) {
    /* Multiplying before dividing spreads the remainder and leaves no gaps: 50 sets in 3 pieces
       give 0..16, 16..33 and 33..50, ends excluded. */
    size_t begin = i * w->n / w->sig_pieces, end = (i + 1) * w->n / w->sig_pieces;
    const blst_p2_affine* p[2] = {sigs + begin, NULL};
    const byte* s[2] = {w->scalar_bytes + 8 * begin, NULL};
    blst_p2 part;
    blst_p2s_mult_pippenger(&part, p, end - begin, s, 64,
                            scratch_for(ts, blst_p2s_mult_pippenger_scratch_sizeof(end - begin)));
    /* The negation puts the signature side opposite the key side, so that the two cancel to one in
       the final check. */
    blst_p2_cneg(&part, 1);
    blst_p2_affine part_affine;
    blst_p2_to_affine(&part_affine, &part);
    blst_pairing_raw_aggregate(ctx, &part_affine, blst_p1_affine_generator());
    return BLST_SUCCESS;
  }
  size_t g = i - w->sig_pieces;
  size_t begin = w->group_begin[g], end = w->group_begin[g + 1];
  /* The group's sets share one message, so its first set can stand for it when hashing. */
  size_t first = w->order[begin];
  /* For a lone set blst applies the 64-bit weight to the key itself, with no copying or
     multi-scalar multiplication. The signature is NULL because the slices cover it. */
  if (end - begin == 1) {
    return blst_pairing_chk_n_mul_n_aggr_pk_in_g1(ctx, &pks[first], 0, NULL, 0,
                                                  w->scalar_bytes + 8 * first, 64,
                                                  records[first].msg, 32, NULL, 0);
  }
  /* The multiplication wants contiguous input, but a group's sets are scattered over pks. Keys and
     weights are copied by the same set index so that each key keeps its own weight. */
  for (size_t k = begin; k < end; k++) {
    ts->keys[k - begin] = pks[w->order[k]];
    memcpy(ts->scalars + 8 * (k - begin), w->scalar_bytes + 8 * w->order[k], 8);
  }
  const blst_p1_affine* p[2] = {ts->keys, NULL};
  const byte* s[2] = {ts->scalars, NULL};
  blst_p1 sum;
  blst_p1s_mult_pippenger(&sum, p, end - begin, s, 64,
                          scratch_for(ts, blst_p1s_mult_pippenger_scratch_sizeof(end - begin)));
  blst_p1_affine sum_affine;
  blst_p1_to_affine(&sum_affine, &sum);
  return blst_pairing_chk_n_aggr_pk_in_g1(ctx, &sum_affine, 0, NULL, 0, records[first].msg, 32,
                                          NULL, 0);
}

/* Counts the calling thread, so 1 means no pool threads. */
static int n_threads = 1;
static blst_pairing** contexts;
static pthread_t* threads;
/* The job being run. Like generation and finished, it is written under lock. */
static pairing_work* current;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t start_cv = PTHREAD_COND_INITIALIZER;
static pthread_cond_t done_cv = PTHREAD_COND_INITIALIZER;
/* Bumped once per job. Workers compare it with the last value they saw, so a spurious wakeup does
   not rerun a job and a late worker does not miss one. */
static unsigned generation;
static int finished;

static thread_scratch* scratches;

/* Claims items until none are left or one has failed. Pool threads and the caller both run it,
   each on its own context. */
static void run_share(blst_pairing* ctx, pairing_work* w, thread_scratch* ts) {
  /* Clears what the previous run left in the context; the 1 selects hash-to-curve. */
  blst_pairing_init(ctx, 1, DST, DST_LEN);
  size_t items = w->mode == BATCH_SUMMED ? w->sig_pieces + w->groups : w->n;
  for (;;) {
    if (!atomic_load_explicit(&w->valid, memory_order_relaxed)) break;
    /* The atomic increment gives an index to exactly one thread. Relaxed order is enough, because
       the mutex in run_pairings publishes the job's data and collects the results. */
    size_t i = atomic_fetch_add_explicit(&w->next, 1, memory_order_relaxed);
    if (i >= items) break;
    BLST_ERROR e;
    if (w->mode == BATCH_SUMMED) {
      e = summed_item(ctx, w, i, ts);
    } else if (w->mode == BATCH_PER_SET) {
      e = blst_pairing_chk_n_mul_n_aggr_pk_in_g1(ctx, &pks[i], 0, &sigs[i], 0, w->scalars[i].b, 64,
                                                 records[i].msg, 32, NULL, 0);
    } else {
      e = blst_pairing_chk_n_aggr_pk_in_g1(ctx, &pks[i], 0, NULL, 0, records[i].msg, 32, NULL, 0);
    }
    if (e != BLST_SUCCESS) atomic_store(&w->valid, 0);
  }
  /* Finishes pairs still buffered in the context. It must precede the merge, and doing it here
     keeps that work parallel. */
  blst_pairing_commit(ctx);
}

/* Pool thread body; it loops until the process exits. The argument is the thread's index carried
   in the pointer, not an address. */
static void* worker(void* arg) {
  size_t id = (size_t)arg;
  unsigned seen = 0;
  for (;;) {
    pthread_mutex_lock(&lock);
    while (generation == seen) pthread_cond_wait(&start_cv, &lock);
    seen = generation;
    pairing_work* w = current;
    pthread_mutex_unlock(&lock);
    run_share(contexts[id], w, &scratches[id]);
    pthread_mutex_lock(&lock);
    /* The last of the n_threads - 1 workers wakes the caller. */
    if (++finished == n_threads - 1) pthread_cond_signal(&done_cv);
    pthread_mutex_unlock(&lock);
  }
  return NULL;
}

/* Threads 1..P-1 are the pool; thread 0 is the caller, which takes its share too. */
static int run_pairings(pairing_work* w, const blst_p2_affine* aggregate) {
  /* Job, counter and generation change under one lock hold, so a woken worker sees them together. */
  pthread_mutex_lock(&lock);
  current = w;
  finished = 0;
  generation++;
  pthread_cond_broadcast(&start_cv);
  pthread_mutex_unlock(&lock);
  run_share(contexts[0], w, &scratches[0]);
  pthread_mutex_lock(&lock);
  while (finished < n_threads - 1) pthread_cond_wait(&done_cv, &lock);
  pthread_mutex_unlock(&lock);
  /* Safe to read the other contexts only now, after the wait has shown that their threads have
     committed. */
  for (int t = 1; t < n_threads; t++) blst_pairing_merge(contexts[0], contexts[t]);
  if (!atomic_load(&w->valid)) return 0;
  /* The summed method has already paired the negated signatures with the generator, so the product
     is compared with one. The per-set method left its signatures in the contexts, which NULL tells
     blst to use. */
  if (w->mode == BATCH_SUMMED) return blst_pairing_finalverify(contexts[0], blst_fp12_one());
  if (aggregate == NULL) return blst_pairing_finalverify(contexts[0], NULL);
  blst_fp12 gt;
  /* PAIRS put no signature in the contexts, so the aggregate's pairing with the generator is
     computed here as the value to match. */
  blst_aggregated_in_g2(&gt, aggregate);
  return blst_pairing_finalverify(contexts[0], &gt);
}

/* Per-set batch check. Each run draws new weights, so their cost is part of the timing. */
static int op_batch_verify(size_t n) {
  blst_scalar* scalars = malloc(n * sizeof *scalars);
  uint64_t* draws = malloc(n * sizeof *draws);
  if (getrandom(draws, n * sizeof *draws, 0) != (ssize_t)(n * sizeof *draws)) return 0;
  for (size_t i = 0; i < n; i++) {
    /* Setting the low bit keeps a weight from being zero, which would drop its set from the check:
       0 becomes 1, 6 becomes 7. */
    uint64_t limbs[4] = {draws[i] | 1, 0, 0, 0};
    blst_scalar_from_uint64(&scalars[i], limbs);
  }
  pairing_work w = {.n = n, .mode = BATCH_PER_SET, .scalars = scalars};
  atomic_init(&w.next, 0);
  atomic_init(&w.valid, 1);
  int ok = run_pairings(&w, NULL);
  free(scalars);
  free(draws);
  return ok;
}

/* Compares set indices by their messages. Just the adjacency of equal messages matters; the order
   between different ones has no effect on the result. */
static int compare_messages(const void* a, const void* b) {
  return memcmp(records[*(const size_t*)a].msg, records[*(const size_t*)b].msg, 32);
}

/* Aims for 16 or more signatures per piece, at most one piece per thread, and leaves threads for
   the groups when these are few. With 8 threads: n = 64 with 64 groups gives 4, n = 256 with 256
   groups gives 8, and n = 256 with 3 groups gives 8 - 3 = 5. The result is at least 1. */
static size_t msm_pieces(size_t n, size_t groups) {
  size_t pieces = n / 16 > 0 ? n / 16 : 1;
  if (pieces > (size_t)n_threads) pieces = (size_t)n_threads;
  if (groups < (size_t)n_threads && pieces > (size_t)n_threads - groups)
    pieces = (size_t)n_threads - groups;
  return pieces;
}

static int op_batch_verify_summed(size_t n) {
  byte* scalars = malloc(n * 8);
  uint64_t* draws = malloc(n * sizeof *draws);
  size_t* order = malloc(n * sizeof *order);
  /* One extra entry holds the end of the last group. */
  size_t* group_begin = malloc((n + 1) * sizeof *group_begin);
  if (getrandom(draws, n * sizeof *draws, 0) != (ssize_t)(n * sizeof *draws)) return 0;
  for (size_t i = 0; i < n; i++) {
    uint64_t r = draws[i] | 1;
    /* Writes the weight least significant byte first, as blst's multiplication reads scalars,
       whatever the host's byte order. */
    for (int b = 0; b < 8; b++) scalars[8 * i + b] = (byte)(r >> (8 * b));
    order[i] = i;
  }
  /* Sets grouped by message within the call. */
  qsort(order, n, sizeof *order, compare_messages);
  size_t groups = 0;
  /* Sorted messages A A B C C give group_begin 0, 2, 3 and, with the closing entry, 5. */
  for (size_t k = 0; k < n; k++) {
    if (k == 0 || memcmp(records[order[k]].msg, records[order[k - 1]].msg, 32) != 0)
      group_begin[groups++] = k;
  }
  group_begin[groups] = n;
  pairing_work w = {.n = n,
                    .mode = BATCH_SUMMED,
                    .scalar_bytes = scalars,
                    .sig_pieces = msm_pieces(n, groups),
                    .groups = groups,
                    .order = order,
                    .group_begin = group_begin};
  atomic_init(&w.next, 0);
  atomic_init(&w.valid, 1);
  int ok = run_pairings(&w, NULL);
  free(scalars);
  free(draws);
  free(order);
  free(group_begin);
  return ok;
}

/* Sums the signatures once per n and caches the result, so the timed runs cover the pairings
   rather than the aggregation. */
static int op_aggregate_verify(size_t n) {
  static blst_p2_affine aggregate;
  static size_t made;
  if (made != n) {
    blst_p2 acc;
    blst_p2_from_affine(&acc, &sigs[0]);
    for (size_t i = 1; i < n; i++) blst_p2_add_or_double_affine(&acc, &acc, &sigs[i]);
    blst_p2_to_affine(&aggregate, &acc);
    made = n;
  }
  pairing_work w = {.n = n, .mode = PAIRS};
  atomic_init(&w.next, 0);
  atomic_init(&w.valid, 1);
  return run_pairings(&w, &aggregate);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s INPUT THREADS\n", argv[0]);
    return 2;
  }
  FILE* f = fopen(argv[1], "rb");
  uint32_t count = 0;
  /* The count is read straight into an integer, so the host must be little-endian like the file. */
  if (!f || fread(&count, 4, 1, f) != 1) return 2;
  n_records = count;
  records = malloc(n_records * sizeof *records);
  if (fread(records, sizeof *records, n_records, f) != n_records) return 2;
  fclose(f);
  /* Zero, negative or non-numeric thread counts fall back to 1. */
  n_threads = atoi(argv[2]) > 0 ? atoi(argv[2]) : 1;
  int batch_only = 0, pairings_only = 0;
  const char* label = "";
  int argi = 3;
  /* Options end at the first argument without a leading "--"; argi then stays on the first batch
     size for the loop at the end. */
  for (; argi < argc && strncmp(argv[argi], "--", 2) == 0; argi++) {
    if (strcmp(argv[argi], "--batch-only") == 0)
      batch_only = pairings_only = 1;
    else if (strcmp(argv[argi], "--pairings-only") == 0)
      pairings_only = 1;
    else if (strcmp(argv[argi], "--label") == 0 && argi + 1 < argc)
      label = argv[++argi];
  }

  sks = malloc(n_records * sizeof *sks);
  pks = malloc(n_records * sizeof *pks);
  sigs = malloc(n_records * sizeof *sigs);
  /* Decodes and verifies the records up front, so the operations are timed on valid input. */
  for (size_t i = 0; i < n_records; i++) {
    blst_scalar_from_bendian(&sks[i], records[i].sk);
    if (blst_p1_uncompress(&pks[i], records[i].pk) != BLST_SUCCESS ||
        blst_p2_uncompress(&sigs[i], records[i].sig) != BLST_SUCCESS || !op_verify(i)) {
      fprintf(stderr, "record %zu does not verify\n", i);
      return 1;
    }
  }

  contexts = malloc(n_threads * sizeof *contexts);
  threads = malloc(n_threads * sizeof *threads);
  /* Zeroed so that scratch_for sees size 0 and a NULL pointer on first use. */
  scratches = calloc(n_threads, sizeof *scratches);
  for (int t = 0; t < n_threads; t++) {
    contexts[t] = malloc(blst_pairing_sizeof());
    /* Room for n_records keys, since one group can span the whole batch. */
    scratches[t].keys = malloc(n_records * sizeof *scratches[t].keys);
    scratches[t].scalars = malloc(n_records * 8);
  }
  /* Starts at 1 because the main thread acts as thread 0. */
  for (int t = 1; t < n_threads; t++) pthread_create(&threads[t], NULL, worker, (void*)(size_t)t);

  if (n_threads == 1 && !pairings_only) {
    report("sign", 1, measure(op_sign, 0));
    report("verify", 1, measure(op_verify, 0));
    report("fastAggregateVerify 128", 1, measure(op_fast_aggregate_verify, 128));
    report("aggregatePublicKeys 128", 1, measure(op_aggregate_keys, 128));
    report("aggregateSignatures 128", 1, measure(op_aggregate_sigs, 128));
    report("aggregateSerializedPublicKeys 128", 1, measure(op_aggregate_key_bytes, 128));
    report("aggregateSerializedSignatures 128", 1, measure(op_aggregate_sig_bytes, 128));
    report("PublicKey.fromBytes validated", 1, measure(op_decode_key, 0));
    report("Signature.fromBytes validated", 1, measure(op_decode_sig, 0));
    report("aggregateWithRandomness 128", 1, measure(op_aggregate_with_randomness, 128));
  }
  if (!batch_only) report("aggregateVerify 128", n_threads, measure(op_aggregate_verify, 128));
  for (; argi < argc; argi++) {
    size_t n = (size_t)atol(argv[argi]);
    /* Skips unusable sizes: non-numeric text parses as 0, and a negative number becomes a huge
       size_t. */
    if (n == 0 || n > n_records) continue;
    char name[160];
    double per_set = measure(op_batch_verify, n), summed = measure(op_batch_verify_summed, n);
    snprintf(name, sizeof name, "verifyMultipleAggregateSignatures %zu%s per set", n, label);
    report(name, n_threads, per_set);
    snprintf(name, sizeof name, "verifyMultipleAggregateSignatures %zu%s summed", n, label);
    report(name, n_threads, summed);
    snprintf(name, sizeof name, "verifyMultipleAggregateSignatures %zu%s", n, label);
    /* The limit is the method with the lower median for this size. */
    report(name, n_threads, per_set < summed ? per_set : summed);
  }
  return sink == 12345 ? 3 : 0;
}
