#!/usr/bin/env bash
# Fuzzes every target at the same time for the same while, starting from its
# seed corpus; new inputs go to BUILD/fuzzing/corpus, anything that breaks a
# check to BUILD/fuzzing/artifacts (replay one: TARGET FILE).
#   tests/fuzz/fuzz.sh BUILD-DIR SECONDS
set -u
build=$(realpath "$1")
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
out=$build/fuzzing
mkdir -p "$out/artifacts"

targets=(parameter_file number_text format_real scene_reader)
declare -A options=(
  [parameter_file]="-max_len=8192 -dict=$here/parameter_file.dict"
  [number_text]="-max_len=300"
  [format_real]="-max_len=16"
  [scene_reader]="-max_len=8192 -dict=$here/scene_file.dict"
)
declare -A pids
for name in "${targets[@]}"; do
  exe=$build/tests/fuzz/${name}_fuzz
  [ -x "$exe" ] || { echo "no $exe: build the target sylvaxis_fuzz with clang first" >&2; exit 1; }
  mkdir -p "$out/corpus/$name"
  # shellcheck disable=SC2086
  "$exe" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$out/artifacts/$name-" \
    ${options[$name]} "$out/corpus/$name" "$here/corpus/$name" >"$out/$name.log" 2>&1 &
  pids[$name]=$!
done
echo "fuzzing ${targets[*]} for $seconds s each; logs in $out" >&2

failures=0
for name in "${targets[@]}"; do
  if wait "${pids[$name]}"; then
    echo "$name: clean, $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$out/$name.log" | tail -1)" >&2
  else
    echo "$name: FAILED, see $out/$name.log and $out/artifacts/$name-*" >&2
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ]
