#!/usr/bin/env bash
# Every file the forest and sylvaxis-mesh put in place lasts a power cut:
# traced, each is synced before the rename that gives it its name, and its
# folder is synced after that rename. In the forest the trees' runs leave
# that to the forest, which syncs their files in batches before it moves
# them: a tree's parameter file is moved only once its scene (and mesh) is
# moved and their folder synced, so that after a crash it never stands for
# files that are not whole; alone, each program syncs its own.
#   forest_sync_test.sh SYLVAXIS
set -uo pipefail
exe=$(realpath "$1")
forest=$(dirname "$exe")/sylvaxis-forest
command -v strace >/dev/null || { echo "SKIP: strace is not installed"; exit 77; }
strace -qq -o /dev/null true 2>/dev/null || { echo "SKIP: strace cannot trace here"; exit 77; }
source "$(dirname "$0")/../support/script_support.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
here=$(pwd -P)

printf '%s\r\n' 'startlength=0.2' 'name=Fir' 'file=fir.inc' '#' >p.ini
mesh=()
[ -x "$(dirname "$exe")/sylvaxis-mesh" ] && mesh=(--mesh glb)
case=traced
# LeakSanitizer cannot run under ptrace: the sanitized build traces without it.
ASAN_OPTIONS=detect_leaks=0 strace -f -qq -y -e trace=fsync,rename,renameat,renameat2 -o trace.txt \
  "$forest" p.ini 2 "${mesh[@]}" 2>err.txt || fail "the forest failed: $(cat err.txt)"

# The same tree alone: sylvaxis names its scene from a file with no name
# yet, and sylvaxis-mesh its mesh from a temporary file beside it.
mkdir alone
(cd alone && ASAN_OPTIONS=detect_leaks=0 strace -f -qq -y -e trace=fsync,rename,renameat,renameat2 \
  -o ../trace-alone.txt env -u SYLVAXIS_SYNC SYLVAXIS_PREVIEW=none "$exe" ../p.ini \
  </dev/null >/dev/null 2>../err.txt) || fail "sylvaxis failed: $(cat err.txt)"
if [ ${#mesh[@]} -gt 0 ]; then
  (cd alone && ASAN_OPTIONS=detect_leaks=0 strace -f -qq -y -e trace=fsync,rename,renameat,renameat2 \
    -o ../trace-mesh.txt env -u SYLVAXIS_SYNC "$(dirname "$exe")/sylvaxis-mesh" fir.inc fir.glb \
    </dev/null >/dev/null 2>../err.txt) || fail "sylvaxis-mesh failed: $(cat err.txt)"
  cat trace-mesh.txt >>trace-alone.txt
fi

# Each renamed file: the name it gets, the file synced before, the folder
# synced after; and a file whose rename and folder sync must come before
# this rename, where there is one.
expect="forest/fir_2.inc	$here/forest/work/2/fir_2.inc	$here/forest
forest/fir_2.ini	$here/forest/work/2/(\.)?tree\.ini(\.\w+)?	$here/forest	forest/fir_2.inc
forest/forest.inc	$here/forest/\.forest\.inc\.\w+	$here/forest
forest/forest.pov	$here/forest/\.forest\.pov\.\w+	$here/forest
forest/forest.json	$here/forest/\.forest\.json\.\w+	$here/forest"
expect_alone="fir.inc	$here/alone/#\d+	$here/alone"
if [ ${#mesh[@]} -gt 0 ]; then
  expect="$expect
forest/fir_2.glb	$here/forest/work/2/fir_2.glb	$here/forest
forest/fir_2.ini	$here/forest/work/2/(\.)?tree\.ini(\.\w+)?	$here/forest	forest/fir_2.glb"
  expect_alone="$expect_alone
fir.glb	$here/alone/\.fir\.glb\.[\w.-]+	$here/alone"
fi
for traced in "trace.txt:$expect" "trace-alone.txt:$expect_alone"; do
python3 - "${traced%%:*}" "${traced#*:}" <<'CHECK' || fail "a file is renamed without its syncs (${traced%%:*})"
import re, sys
events = []
pending = {}  # a call cut in two by another process's or thread's call
for line in open(sys.argv[1]):
    pid, _, rest = line.rstrip("\n").partition(" ")
    if rest.endswith(" <unfinished ...>"):
        pending[pid] = rest[: -len(" <unfinished ...>")]
        continue
    resumed = re.match(r" *<\.\.\. \w+ resumed>(.*)", rest)
    if resumed:
        rest = pending.pop(pid, "") + resumed.group(1)
    line = pid + " " + rest
    # A file with no name yet shows as "<FOLDER/#INODE>(deleted)".
    m = re.match(r'\d+ +fsync\(\d+<(.*)>(?:\(deleted\))?\) += 0', line)
    if m:
        events.append(("fsync", m.group(1)))
        continue
    m = re.match(r'\d+ +rename(?:at2?)?\(.*"([^"]*)"(?:, \w+)?\) += 0', line)
    if m:
        events.append(("rename", m.group(1)))
faults = 0
def renamed(target):
    at = [i for i, (kind, path) in enumerate(events) if kind == "rename" and path == target]
    return at[-1] if at else None
for want in sys.argv[2].splitlines():
    target, source, folder, *before = want.split("\t")
    i = renamed(target)
    if i is None:
        print(f"no rename to {target}")
        faults += 1
        continue
    if not any(k == "fsync" and re.fullmatch(source, p) for k, p in events[:i]):
        print(f"{target}: not synced before its rename")
        faults += 1
    if ("fsync", folder) not in events[i + 1:]:
        print(f"{target}: its folder {folder} not synced after the rename")
        faults += 1
    for first in before:
        j = renamed(first)
        if j is None or ("fsync", folder) not in events[j + 1:i]:
            print(f"{target}: renamed before {first} is renamed and {folder} synced")
            faults += 1
sys.exit(1 if faults else 0)
CHECK
done

end_checks
