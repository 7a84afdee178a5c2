#!/usr/bin/env python3
"""The Markdown check on small documents: each fault found at its line, and
the forms that render as written passed."""
import pathlib
import runpy
import sys

findings = runpy.run_path(str(pathlib.Path(__file__).with_name("check-markdown.py")))["findings"]

# (document, the lines reported)
CASES = [
    # text glued to the closing fence: the block runs to the end of the file
    ("text\n\n```\nlog line\n``` Run it.\n\n## Next\n", [5, 3]),
    ("```sh\nmake\n", [1]),
    ("~~~\ncode\n```\n", [1]),
    ("````\ncode\n```\n", [1]),
    ("```a`b\ncode\n```\n", [1, 3]),
    ("Text.\n\n    indented\n", [3]),
    ("Text.\n\n\tindented\n", [3]),
    # rendered as written
    ("```sh\nmake\n```\n\nText.\n", []),
    ("~~~\n```\n~~~\n", []),
    ("````md\n```sh\nx\n```\n````\n", []),
    ("```\ncode\n`````\n", []),
    ("```\ncode\n```   \n", []),
    ("~~~ a`b\ncode\n~~~\n", []),
    ("- item\n\n    more of the item\n\n1. step\n\n   ```\n   code\n   ```\n", []),
    ("Text\n    continued, not code\n", []),
    ("```\n    indented inside a block\n```\n", []),
]

failures = 0
for document, expected in CASES:
    got = [number for number, _ in findings(document)]
    if got != expected:
        failures += 1
        print(f"FAIL: {document!r}: lines {got}, expected {expected}")
print(f"{len(CASES) - failures} of {len(CASES)} documents judged right")
sys.exit(1 if failures else 0)
