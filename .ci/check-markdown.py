#!/usr/bin/env python3
"""Markdown files that render as their authors meant: no code block that
swallows the text after it, none that appears where none was written.

    check-markdown.py [FILE...]     (no FILE: every *.md file git knows of)

Prints FILE:LINE: what is wrong, for each finding, and exits 1 if there is
any. The fence rules are CommonMark's: a fence is three or more backticks or
tildes indented by at most three spaces; a block closes at a fence of the
same character, at least as long, with nothing but spaces after it. What the
renderer takes differently from the author is reported:

- text after a closing fence: the line does not close the block, so the rest
  of the file renders as code;
- a block still open at the end of the file;
- a backtick fence whose info string holds a backtick: it is no fence, and
  the block meant to open there does not;
- a line indented by four columns or more after a blank line, outside a list
  and a block: an indented code block, which this project never writes.
"""
import re
import subprocess
import sys

FENCE = re.compile(r"^( {0,3})(`{3,}|~{3,})(.*)$")
LIST_ITEM = re.compile(r"^ {0,3}([-*+]|[0-9]{1,9}[.)])( +|$)")


def columns(line):
    """The indentation of a line in columns, tabs to the next multiple of 4."""
    width = 0
    for ch in line:
        if ch == " ":
            width += 1
        elif ch == "\t":
            width += 4 - width % 4
        else:
            break
    return width


def findings(text):
    """(line number, message) for each place the file renders otherwise than written."""
    found = []
    fence = None  # (character, length, line number) of the open block
    blank_before = True
    in_list = False
    for number, line in enumerate(text.splitlines(), 1):
        match = FENCE.match(line)
        if fence is not None:
            char, length, opened = fence
            if match and match.group(2)[0] == char and len(match.group(2)) >= length:
                if match.group(3).strip() == "":
                    fence = None
                else:
                    found.append((number, f"text after the fence closing the block of line {opened}: "
                                          "the block does not end here"))
            continue
        if not line.strip():
            blank_before = True
            continue
        if match:
            marker, info = match.group(2), match.group(3)
            if marker[0] == "`" and "`" in info:
                found.append((number, "a backtick in the info string of a backtick fence: "
                                      "the line opens no block"))
            else:
                fence = (marker[0], len(marker), number)
            blank_before = False
            continue
        if LIST_ITEM.match(line):
            in_list = True
        elif columns(line) >= 4 and blank_before and not in_list:
            found.append((number, "indented by four columns after a blank line: "
                                  "renders as an indented code block"))
        elif blank_before and columns(line) == 0:
            in_list = False
        blank_before = False
    if fence is not None:
        found.append((fence[2], "the block opened here is never closed: "
                                "the rest of the file renders as code"))
    return found


def main(paths):
    if not paths:
        listed = subprocess.run(["git", "ls-files", "-z", "--", "*.md"],
                                check=True, capture_output=True, text=True).stdout
        paths = [p for p in listed.split("\0") if p]
    failed = False
    for path in paths:
        with open(path, encoding="utf-8", newline="") as f:
            text = f.read()
        for number, message in findings(text):
            print(f"{path}:{number}: {message}")
            failed = True
    if not failed:
        print(f"{len(paths)} Markdown files: no stray code blocks")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
