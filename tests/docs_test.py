"""The README and the pages under docs/ as a reader follows them: every link
and picture that points into the repository names a file that is there, and
every page under docs/ is reached from the README, and the default numbers
of threads they name are the sources' own.

    python3 docs_test.py REPOSITORY
"""
import pathlib
import re
import sys

top = pathlib.Path(sys.argv[1])
pages = [top / "README.md"] + sorted((top / "docs").glob("*.md"))
link = re.compile(r"\]\(([^)\s]+)\)")
faults = []
reached = set()
for page in pages:
    text = page.read_text(encoding="utf-8")
    # Links inside code blocks and spans are examples, not links.
    text = re.sub(r"^    .*$", "", text, flags=re.M)
    text = re.sub(r"`[^`]*`", "", text)
    for target in link.findall(text):
        if re.match(r"^(https?:|mailto:|#)", target):
            continue
        path = (page.parent / target.split("#")[0]).resolve()
        if not path.exists():
            faults.append(f"{page.relative_to(top)}: {target} does not exist")
        if page.name == "README.md":
            reached.add(path)
for page in pages[1:]:
    if page.resolve() not in reached:
        faults.append(f"{page.relative_to(top)} is not linked from the README")

# Every default number of threads the pages and the --help texts name is
# the one the program's source uses.
def constant(path, name):
    found = re.search(name + r" = (\d+);", (top / path).read_text(encoding="utf-8"))
    return int(found.group(1)) if found else None


words = {"one": 1, "six": 6, "eight": 8, "twelve": 12}
grower = constant("src/growth/pipeline.cpp", "kDefaultThreads")
mesher = constant("src/mesh/record_batches.cpp", "kMeshThreads")
claims = [
    ("docs/guarantees.md", r"`sylvaxis` grows a tree on (\w+) threads", grower),
    ("docs/guarantees.md", r"as many\s+threads as `SYLVAXIS_THREADS` says \(by default (\w+)", grower),
    ("docs/guarantees.md", r"`sylvaxis-mesh` makes a mesh on (\w+)", mesher),
    ("docs/guarantees.md", r"`sylvaxis-mesh` takes the same variable \(by default (\w+)", mesher),
    ("docs/mesh.md", r"counted as the grower counts them: by default (\w+)", mesher),
    ("README.md", r"It runs on (\w+) threads", mesher),
    ("src/driver/run_sequence.cpp", r"the threads that grow the tree \(by default (\w+)", grower),
    ("src/mesh/mesh_run.cpp", r"the threads that make the mesh \(by default (\w+)", mesher),
]
for path, claim, value in claims:
    found = re.search(claim, (top / path).read_text(encoding="utf-8"))
    said = found and (int(found.group(1)) if found.group(1).isdigit() else words.get(found.group(1)))
    if not found or said != value:
        faults.append(f"{path}: the default threads are {value}, not as it says ({claim})")
for fault in faults:
    print("FAIL:", fault)
print(f"{len(pages)} pages read" if not faults else f"{len(faults)} faults")
sys.exit(1 if faults else 0)
