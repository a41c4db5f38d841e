#!/usr/bin/env bash
# Every file the forest and sylvaxis-mesh put in place lasts a power cut:
# traced, each is synced before the rename that gives it its name, and its
# folder is synced after that rename.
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

# Each renamed file: the name it gets, the file synced before, the folder
# synced after.
expect="forest/fir_2.inc	$here/forest/work/2/fir_2.inc	$here/forest
forest/fir_2.ini	$here/forest/work/2/(\.)?tree\.ini(\.\w+)?	$here/forest
forest/forest.inc	$here/forest/\.forest\.inc\.\w+	$here/forest
forest/forest.pov	$here/forest/\.forest\.pov\.\w+	$here/forest
forest/forest.json	$here/forest/\.forest\.json\.\w+	$here/forest"
if [ ${#mesh[@]} -gt 0 ]; then
  expect="$expect
fir_2.glb	$here/forest/work/2/\.fir_2\.glb\.[\w.-]+	$here/forest/work/2
forest/fir_2.glb	$here/forest/work/2/fir_2.glb	$here/forest"
fi
python3 - trace.txt "$expect" <<'CHECK' || fail "a file is renamed without its syncs"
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
    m = re.match(r'\d+ +fsync\(\d+<(.*)>\) += 0', line)
    if m:
        events.append(("fsync", m.group(1)))
        continue
    m = re.match(r'\d+ +rename(?:at2?)?\(.*"([^"]*)"(?:, \w+)?\) += 0', line)
    if m:
        events.append(("rename", m.group(1)))
faults = 0
for want in sys.argv[2].splitlines():
    target, source, folder = want.split("\t")
    at = [i for i, (kind, path) in enumerate(events) if kind == "rename" and path == target]
    if not at:
        print(f"no rename to {target}")
        faults += 1
        continue
    i = at[-1]
    if not any(k == "fsync" and re.fullmatch(source, p) for k, p in events[:i]):
        print(f"{target}: not synced before its rename")
        faults += 1
    if ("fsync", folder) not in events[i + 1:]:
        print(f"{target}: its folder {folder} not synced after the rename")
        faults += 1
sys.exit(1 if faults else 0)
CHECK

end_checks
