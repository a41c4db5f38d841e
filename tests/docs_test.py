"""The README and the pages under docs/ as a reader follows them: every link
and picture that points into the repository names a file that is there, and
every page under docs/ is reached from the README.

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
for fault in faults:
    print("FAIL:", fault)
print(f"{len(pages)} pages read" if not faults else f"{len(faults)} faults")
sys.exit(1 if faults else 0)
