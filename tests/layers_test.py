#!/usr/bin/env python3
"""Holds the grower's layers to one direction: a folder of src/ includes only
folders below it. A call up the layers (a subsystem reaching into the driver,
the report reaching into the terminal) would let two folders depend on each
other, and a fault could no longer travel down as a value."""
import pathlib
import re
import sys

# Bottom first. The tools beside the grower (mesh, forest, and the Studio's
# engine) stand on top, with the driver: nothing of the grower includes them,
# and they never include the driver.
LAYERS = ["ending", "numbers", "params", "scene", "platform", "preview", "growth", "driver"]
TOOLS = ["mesh", "forest", "studio"]

src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent / "src")
include = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.M)
faults = []
for path in sorted(src.rglob("*")):
    if path.suffix not in (".h", ".cpp"):
        continue
    folder = path.relative_to(src).parts[0]
    for used in include.findall(path.read_text(errors="replace")):
        if used == folder:
            continue
        if folder in TOOLS:
            ok = used in LAYERS and used != "driver"
        elif folder in LAYERS and used in LAYERS:
            ok = LAYERS.index(used) < LAYERS.index(folder)
        else:
            ok = False
        if not ok:
            faults.append(f"{path.relative_to(src)} includes {used}/")
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
