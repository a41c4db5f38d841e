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
# and they never include the driver. A tool links none of the others; it may
# read the constants of one before it in TOOLS (the forest, which runs
# sylvaxis-mesh, its table of formats): headers without a source file.
# The programs' layer (program) is the top: how a fault ends a program; the
# programs' mains (files named *main.cpp) stand on it.
LAYERS = ["ending", "numbers", "params", "platform", "scene", "preview", "growth", "driver",
          "program"]
TOOLS = ["mesh", "forest", "studio"]
# The library's C interface (include/sylvaxis.h) stands on top of it all: it
# runs the grower and the converter, and nothing includes it.
LIBRARY = "api"

src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent / "src")
include = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.M)
header = re.compile(r'^\s*#\s*include\s+"([a-z_]+/[a-z_0-9]+\.h)"', re.M)
faults = []


def mesh_core_sources():
    """The core's sources that CMakeLists.txt links into sylvaxis-mesh: the
    libraries sylvaxis_console_text and sylvaxis_scene_reader, and what is
    appended to the converter's own sources."""
    text = (src.parent / "CMakeLists.txt").read_text()
    statement = re.compile(r"\b(add_library|set|list)\(\s*([A-Za-z_]+)\s+([^)]*)\)", re.S)
    sources = set()
    for command, first, rest in statement.findall(text):
        if (command, first) in (("add_library", "sylvaxis_console_text"),
                                ("set", "SYLVAXIS_SCENE_READER_SOURCES")) or (
                command == "list" and rest.split()[:1] == ["SYLVAXIS_MESH_SOURCES"]
                and first == "APPEND"):
            sources.update(re.findall(r"src/([a-z_]+/[a-z_0-9]+)\.cpp", rest))
    return sources


# The converter links only part of the core (mesh_core_sources), so it may
# include a core header only when what the header declares is linked into
# it: its source file is one of those, or it has none (constants alone), and
# so is every core header that the header and its source include.
linked = mesh_core_sources()


def unlinked(name, seen):
    """The first header reached from `name` (as "scene/scene_reader") that
    the converter does not link, or None."""
    if name in seen:
        return None
    seen.add(name)
    source = src / (name + ".cpp")
    if source.exists() and name not in linked:
        return name
    for path in (src / (name + ".h"), source):
        if not path.exists():
            continue
        for used in header.findall(path.read_text(errors="replace")):
            if used.split("/")[0] in LAYERS:
                missing = unlinked(used[:-2], seen)
                if missing:
                    return missing
    return None


for path in sorted((src / "mesh").rglob("*")):
    if path.suffix not in (".h", ".cpp"):
        continue
    for used in header.findall(path.read_text(errors="replace")):
        if used.split("/")[0] in LAYERS:
            missing = unlinked(used[:-2], set())
            if missing:
                faults.append(f"{path.relative_to(src)} includes {used}, which needs {missing}.cpp, "
                              "which CMakeLists.txt does not link into sylvaxis-mesh")
def constants_alone(name):
    """Whether the tool's header `name` ("mesh/mesh_formats.h") has no source
    file and includes no header of its own folder that has one."""
    folder = name.split("/")[0]
    if (src / (name[:-2] + ".cpp")).exists() or not (src / name).exists():
        return False
    return all(constants_alone(used) for used in header.findall((src / name).read_text())
               if used.split("/")[0] == folder)


for path in sorted(src.rglob("*")):
    if path.suffix not in (".h", ".cpp"):
        continue
    folder = path.relative_to(src).parts[0]
    text = path.read_text(errors="replace")
    for used in include.findall(text):
        if used == folder or (used == "program" and path.name.endswith("main.cpp")):
            continue
        if folder == LIBRARY:
            ok = (used in LAYERS and used not in ("driver", "program")) or used == "mesh"
        elif folder in TOOLS and used in TOOLS:
            ok = TOOLS.index(used) < TOOLS.index(folder) and all(
                constants_alone(name) for name in header.findall(text)
                if name.split("/")[0] == used)
        elif folder in TOOLS:
            ok = used in LAYERS and used != "driver"
        elif folder in LAYERS and used in LAYERS:
            ok = LAYERS.index(used) < LAYERS.index(folder)
        else:
            ok = False
        if not ok:
            faults.append(f"{path.relative_to(src)} includes {used}/")
# Only the programs end the process or read its environment: the top layer
# (src/program) and the programs' mains. The core raises faults as values
# and takes its settings from the caller, so a library's run never ends its
# process and two runs in one process never share a setting.
ending_call = re.compile(r"(?<![\w.>:])(?:std::)?(exit|_exit|_Exit|quick_exit|getenv|secure_getenv)\s*\(")
comment = re.compile(r"//[^\n]*|/\*.*?\*/|\"(?:\\.|[^\"\\\n])*\"", re.S)
for path in sorted(src.rglob("*")):
    if path.suffix not in (".h", ".cpp"):
        continue
    if path.relative_to(src).parts[0] == "program" or path.name.endswith("main.cpp"):
        continue
    code = comment.sub("", path.read_text(errors="replace"))
    for name in sorted(set(ending_call.findall(code))):
        faults.append(f"{path.relative_to(src)} calls {name}, which only src/program/ and the "
                      "programs' mains may")
# Threads start in one place, src/platform/threads.cpp, which blocks every
# signal in them, returns a failed start as a value and falls back to the
# caller's thread: a thread started anywhere else would do none of that.
starts = re.compile(r"\b(pthread_create|std::thread|std::jthread|std::async)\b")
for path in sorted(src.rglob("*")):
    if path.suffix not in (".h", ".cpp") or path.relative_to(src).parts[0] == "platform":
        continue
    for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
        code = line.split("//")[0]
        if starts.search(code):
            faults.append(f"{path.relative_to(src)}:{number} starts a thread outside "
                          "src/platform/ (platform/threads.h)")
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
