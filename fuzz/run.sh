#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-14 (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for a bounded time on a copy
# of its seed corpus. Any crash, sanitizer report, leak or failed check of
# a target fails the run; the input that caused it is kept in the work
# folder (artifacts/) and printed.
#
#   fuzz/run.sh [SECONDS_PER_TARGET] [WORKERS]     (defaults: 20, 1)
#   fuzz/run.sh LONG [WORKERS]                     (10 million executions per target; default 7 workers)
#
# LONG is the run for outside CI, e.g. in the background over a session:
# each target until its workers have made ten million executions between
# them, or for 50 minutes at most, one after the other, on 7 workers
# unless told otherwise (on 4 workers of this project's machine about 20
# minutes a target); it needs 8 GB of memory or so (up to 4 GB per worker
# is allowed, most use a few hundred MB).
#
# Environment: TARNIX_FUZZ_BUILD_DIR (default: build-fuzz),
# TARNIX_FUZZ_WORK_DIR (default: <build dir>/fuzz-work), TARNIX_FUZZ_TARGETS
# (default: all three, e.g. "fuzz_readers" to run one).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs=""
if [[ "${1:-}" == LONG ]]; then
  seconds=3000
  workers="${2:-7}"
  runs=$(((10000000 + workers - 1) / workers))  # per worker
else
  seconds="${1:-20}"
  workers="${2:-1}"
fi
build_dir="${TARNIX_FUZZ_BUILD_DIR:-$root/build-fuzz}"
work_dir="${TARNIX_FUZZ_WORK_DIR:-$build_dir/fuzz-work}"

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARNIX_BUILD_FUZZERS=ON -DTARNIX_SANITIZE=ON -DTARNIX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target fuzzers

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/fuzz/lsan.supp}"
status=0
for target in ${TARNIX_FUZZ_TARGETS:-fuzz_dotarnix fuzz_readers fuzz_table_import}; do
  corpus="$work_dir/corpus/$target"
  artifacts="$work_dir/artifacts/$target"
  rm -rf "$corpus" "$artifacts"
  mkdir -p "$corpus" "$artifacts"
  cp "$root/fuzz/corpus/$target/"* "$corpus/"
  options=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 -print_final_stats=1
           -artifact_prefix="$artifacts/")
  if [[ -n "$runs" ]]; then options+=(-runs="$runs"); fi
  if [[ -f "$root/fuzz/dict/$target.dict" ]]; then options+=(-dict="$root/fuzz/dict/$target.dict"); fi
  # An input builds a whole project: it needs room. The module's runs keep
  # growing the runtime's caches (units, databases), so leak checks after
  # every input would slow it thirty-fold; host objects are counted by the
  # target itself, and memcheck covers leaks.
  if [[ "$target" == fuzz_dotarnix ]]; then options+=(-max_len=4096 -detect_leaks=0); fi
  # The readers and the import take whole files: long lines and deep
  # nesting need room (the seeds hold some of 100 KB).
  if [[ "$target" != fuzz_dotarnix ]]; then options+=(-max_len=1048576); fi
  log="$work_dir/$target.log"
  echo "== $target: ${seconds}s, $workers worker(s)"
  target_status=0
  started=$SECONDS
  if ((workers > 1)); then
    (cd "$work_dir" && "$build_dir/bin/$target" "${options[@]}" -jobs="$workers" -workers="$workers" \
       "$corpus" >"$log" 2>&1) || target_status=$?
    # The workers' own logs (the job's log repeats their last lines).
    worker_logs="$work_dir/$target.workers.log"
    cat "$work_dir"/fuzz-*.log >"$worker_logs" 2>/dev/null || true
    cat "$worker_logs" >>"$log"
    rm -f "$work_dir"/fuzz-*.log
  else
    "$build_dir/bin/$target" "${options[@]}" "$corpus" >"$log" 2>&1 || target_status=$?
    worker_logs="$log"
  fi
  grep -h -E '^(stat::number_of_executed_units|stat::peak_rss_mb|Done )' "$worker_logs" || true
  # All workers together: executions, and the widest coverage one reached.
  elapsed=$((SECONDS - started))
  awk '/^stat::number_of_executed_units/ {runs += $2}
       /^#[0-9]+.* cov: / {for (i = 1; i < NF; ++i) {
         if ($i == "cov:" && $(i + 1) > cov) cov = $(i + 1)
         if ($i == "ft:" && $(i + 1) > ft) ft = $(i + 1)}}
       END {printf "total: %d executions in %d s (%.0f exec/s), coverage %d, features %d\n",
            runs, s, runs / s, cov, ft}' \
    s="$((elapsed > 0 ? elapsed : 1))" "$worker_logs" || true
  echo "corpus: $(find "$corpus" -type f | wc -l) inputs"
  if ((target_status != 0)) || compgen -G "$artifacts/*" >/dev/null; then
    echo "$target FAILED (status $target_status); see $log" >&2
    grep -h -B2 -A30 -E 'ERROR|runtime error|Fuzzer:|deadly signal' "$log" | head -80 >&2 || true
    status=1
  fi
done
exit "$status"
