#!/usr/bin/env bash
# The C++ sources as .clang-format lays them out: every tracked source,
# header and test but the generated tables, which their generators lay out.
#   bash format_test.sh REPOSITORY
set -u
top=$(realpath "$1")
command -v clang-format >/dev/null || { echo "skipped: clang-format is needed (scripts/install-deps.sh test)"; exit 77; }
cd "$top" || exit 1
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "skipped: not a git checkout"; exit 77; }
mapfile -t files < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' |
  grep -v -e '^src/numbers/trig_table\.h$' -e '^src/numbers/power_table\.h$')
failed=0
for f in "${files[@]}"; do
  if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "FAIL: $f is not laid out as .clang-format says (clang-format -i $f)"
    failed=$((failed + 1))
  fi
done
[ "$failed" -eq 0 ] || { echo "$failed file(s) to format"; exit 1; }
echo "${#files[@]} files laid out as .clang-format says"
