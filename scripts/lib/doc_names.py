#!/usr/bin/python3
"""Checks that every name the docs quote exists; run by scripts/lint.

Usage: doc_names.py BUILD_DIR

Reads README.md, HACKING.md and docs/ (every Markdown file git knows or would add) and checks,
in their code (`spans` and fenced blocks) and links:

- a path whose first part is a top-level file or folder of the repository (`scripts/test`,
  `tests/e2e/`, `tests/e2e/letter_reader.*`), and a link to a file, is a file, folder or glob of
  `git ls-files`;
- `-DKEYFALL_...=` is an entry of BUILD_DIR's CMake cache, and a bare `KEYFALL_...` one too or a
  variable that a script in scripts/ or bench/ or a test in tests/ reads;
- a label (`ctest -L NAME`, "label `NAME`", the first column of a table headed "label") is one
  of `ctest --print-labels`;
- a dotted lower-case name that is not a file (`rules.replay.*`, `e2e.typing`) matches a test of
  `ctest -N`, and `ctest -R REGEX` matches one.

Tests and labels are checked only in a build that registers every test: the browser tests are
there only when KEYFALL_WEB_SITE names the built site, the Windows ones when
KEYFALL_WINDOWS_BUILD_DIR is set, the arm64 ones when KEYFALL_ARM64_BUILD_DIR is; otherwise the
script says it left them unchecked.
"""

import fnmatch
import os
import re
import subprocess
import sys

# The endings of the files the docs name by their base name alone (`keyfall.supp`, `keyfall.js`);
# a dotted name with another ending is taken for a test.
FILE_ENDINGS = {"c", "cpp", "h", "py", "sh", "js", "html", "wasm", "data", "svg", "png", "ttf",
                "md", "txt", "supp", "cmake", "in", "json", "webmanifest", "so", "exe", "deb",
                "zip", "gz", "desktop", "rc", "manifest", "ico", "6", "log"}
SPAN = re.compile(r"`([^`\n]+)`")
LINK = re.compile(r"\]\(([^)\s]+)\)")
OPTION = re.compile(r"-D(KEYFALL_\w+)=")
BARE_VARIABLE = re.compile(r"(?<![-\w@])(KEYFALL_[A-Z0-9_]+)\b")
LABEL_OPTION = re.compile(r"(?:^|\s)-L\s+([\w-]+)")
REGEX_OPTION = re.compile(r"(?:^|\s)-R\s+('[^']*'|\"[^\"]*\"|\S+)")
PROSE_LABEL = re.compile(r"\blabels? ((?:`[^`]+`(?:,? (?:and |or )?)?)+)")
# Dotted, lower case, no part after the first starting with a digit (`keyfall-1.0.0-win64`).
TEST_NAME = re.compile(r"^[a-z][a-z0-9_-]*(?:\.[A-Za-z_*][A-Za-z0-9_*-]*)+$")
PLACEHOLDER = re.compile(r"^[A-Z][A-Z_]*$")


def run(command, folder):
    return subprocess.run(command, cwd=folder, check=True, capture_output=True,
                          text=True).stdout


def read(path):
    with open(path, encoding="utf-8") as text:
        return text.read()


def code_of(lines):
    """Yields (line number, code text, is a whole fenced line) for the Markdown LINES."""
    fenced = False
    for number, line in enumerate(lines, 1):
        if line.startswith("```"):
            fenced = not fenced
            continue
        if fenced:
            yield number, line, True
        else:
            for span in SPAN.findall(line):
                yield number, span, False


class Names:
    """What exists: the repository's files, the build's cache entries, labels and tests."""

    def __init__(self, root, build):
        self.files = set(run(["git", "ls-files", "-co", "--exclude-standard"], root).split("\n"))
        self.files.discard("")
        self.folders = {os.path.dirname(name) for name in self.files}
        for folder in list(self.folders):
            while folder:
                folder = os.path.dirname(folder)
                self.folders.add(folder)
        self.top = {name.split("/")[0] for name in self.files}
        self.cache = {}
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as cache:
            for line in cache:
                found = re.match(r"^([A-Za-z_][\w-]*):\w+=(.*)$", line)
                if found:
                    self.cache[found.group(1)] = found.group(2)
        scripts = [name for name in self.files if name.startswith(("scripts/", "bench/")) or
                   name.startswith("tests/") and name.endswith((".py", ".cpp", ".h", ".js"))]
        self.script_text = "".join(read(os.path.join(root, name)) for name in scripts
                                   if os.path.isfile(os.path.join(root, name)))
        missing = [name for name in ("KEYFALL_WEB_SITE", "KEYFALL_WINDOWS_BUILD_DIR",
                                     "KEYFALL_ARM64_BUILD_DIR")
                   if not self.cache.get(name)]
        self.tests_left_out = missing
        self.labels = set()
        self.tests = []
        if not missing:
            self.labels = {line.strip() for line in
                           run(["ctest", "--print-labels"], build).split("\n")[2:]} - {""}
            self.tests = re.findall(r"^\s*Test\s+#\d+: (\S+)$", run(["ctest", "-N"], build),
                                    re.M)

    def path_exists(self, path):
        path = path.rstrip("/")
        if any(mark in path for mark in "*?["):
            return any(fnmatch.fnmatchcase(name, path) for name in self.files)
        return path in self.files or path in self.folders

    def is_file_name(self, token):
        if token.rsplit(".", 1)[1] in FILE_ENDINGS:
            return True
        return any(fnmatch.fnmatchcase(os.path.basename(name), token) for name in self.files)


def check(root, names, doc, problems):
    def problem(number, text):
        problems.append(f"{doc}:{number}: {text}")

    lines = read(os.path.join(root, doc)).split("\n")
    for number, code, _ in code_of(lines):
        for option in OPTION.findall(code):
            if option not in names.cache:
                problem(number, f"no CMake option {option}")
        for variable in BARE_VARIABLE.findall(code):
            if variable not in names.cache and variable not in names.script_text:
                problem(number, "no CMake option, nor a variable of scripts/, bench/ or "
                        f"tests/: {variable}")
        for token in code.split():
            token = token.strip("'\",;:")
            if token.startswith("./"):
                token = token[2:]
            if "<" in token or "/" not in token and token not in names.top:
                continue
            if token.split("/")[0] in names.top and not names.path_exists(token):
                problem(number, f"no such file or folder {token}")
        if names.tests_left_out:
            continue
        for label in LABEL_OPTION.findall(code):
            if label not in names.labels and not PLACEHOLDER.match(label):
                problem(number, f"no CTest label {label}")
        for regex in REGEX_OPTION.findall(code):
            regex = regex.strip("'\"")
            if not PLACEHOLDER.match(regex) and not any(re.search(regex, t) for t in names.tests):
                problem(number, f"no test matches ctest -R {regex}")
        for token in code.split():
            token = token.strip("'\",;:")
            if TEST_NAME.match(token) and not names.is_file_name(token):
                if not any(fnmatch.fnmatchcase(test, token) for test in names.tests):
                    problem(number, f"no test matches {token}")
    if names.tests_left_out:
        return
    label_table = False
    for number, line in enumerate(lines, 1):
        for words in PROSE_LABEL.findall(line):
            for label in SPAN.findall(words):
                if label not in names.labels and not PLACEHOLDER.match(label):
                    problem(number, f"no CTest label {label}")
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if not line.startswith("|"):
            label_table = False
        elif cells[0] == "label":
            label_table = True
        elif label_table:
            for token in SPAN.findall(cells[0]):
                if "." not in token and token not in names.labels:
                    problem(number, f"no CTest label {token} (a table's label column)")


# docs/testing.md keeps a copy of the end-to-end harness's table between these lines.
TABLE_START = "<!-- keyfall_e2e.py --table -->"
TABLE_END = "<!-- end of keyfall_e2e.py --table -->"


def table_problems(root):
    """docs/testing.md's copy of `tests/e2e/keyfall_e2e.py --table`, if it is not the table."""
    text = read(os.path.join(root, "docs", "testing.md"))
    if text.count(TABLE_START) != 1 or text.count(TABLE_END) != 1:
        return ["docs/testing.md: no one copy of keyfall_e2e.py --table between %s and %s" % (
            TABLE_START, TABLE_END)]
    copy = text.split(TABLE_START)[1].split(TABLE_END)[0].strip("\n")
    table = subprocess.run([sys.executable, os.path.join(root, "tests", "e2e", "keyfall_e2e.py"),
                            "--table"], capture_output=True, text=True, check=True).stdout
    if copy != table.strip("\n"):
        return ["docs/testing.md: the table of tests by driver is not keyfall_e2e.py --table's: "
                "copy its output between the two marks"]
    return []


# A file of the release as docs/releases.md names it in its list.
RELEASE_FILE = re.compile(r"^(?:keyfall[_-][\w.+~-]*\.(?:deb|zip|exe|tar\.gz)|SHA256SUMS)$")


def release_problems(root):
    """docs/releases.md's list of the release's files, if it is not `scripts/release --list`'s."""
    lines = read(os.path.join(root, "docs", "releases.md")).split("\n")
    starts = [number for number, line in enumerate(lines) if line.startswith("It leaves ")]
    if len(starts) != 1:
        return ["docs/releases.md: no one line starting \"It leaves \" before the list of files"]
    listed = []
    in_list = False
    for line in lines[starts[0] + 1:]:
        in_list = in_list or line.startswith("- ")
        if in_list and not line.strip():
            break
        if in_list:
            listed += [token for token in SPAN.findall(line) if RELEASE_FILE.match(token)]
    files = subprocess.run([os.path.join(root, "scripts", "release"), "--list"],
                           capture_output=True, text=True, check=True).stdout.split()
    if sorted(listed) != sorted(files):
        return ["docs/releases.md:%d: the list names %s; scripts/release --list has %s" % (
            starts[0] + 1, " ".join(listed), " ".join(files))]
    return []


def main():
    root = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
    names = Names(root, os.path.abspath(sys.argv[1]))
    docs = sorted(name for name in names.files if name in ("README.md", "HACKING.md")
                  or name.startswith("docs/") and name.endswith(".md"))
    problems = []
    for doc in docs:
        check(root, names, doc, problems)
        for number, line in enumerate(read(os.path.join(root, doc)).split("\n"), 1):
            for target in LINK.findall(line):
                target = target.split("#")[0]
                if not target or re.match(r"^[a-z]+:", target):
                    continue
                linked = os.path.normpath(os.path.join(os.path.dirname(doc), target))
                if not names.path_exists(linked):
                    problems.append(f"{doc}:{number}: the link {target} leads nowhere")
    problems += table_problems(root) + release_problems(root)
    for line in problems:
        print(line)
    if names.tests_left_out:
        print("lint: test names and labels in the docs not checked: this build has no "
              + " and no ".join(names.tests_left_out))
    print(f"lint: {len(docs)} docs, {len(problems)} names that do not exist")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
