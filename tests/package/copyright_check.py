"""Reads a Debian copyright file with python3-debian's parser of the
machine-readable format (strict: a missing or malformed field is an error)
and checks it against the project's LICENSE: one Files paragraph for every
file, the copyright line of LICENSE, the Expat licence (Debian's name for
the MIT text) with the text of LICENSE after its copyright line.

    copyright_check.py COPYRIGHT_FILE LICENSE_FILE
"""
import re
import sys

from debian.copyright import Copyright, MachineReadableFormatError


def words(text: str) -> list:
    return text.split()


def main() -> int:
    copyright_path, license_path = sys.argv[1], sys.argv[2]
    try:
        with open(copyright_path, encoding="utf-8") as f:
            parsed = Copyright(f, strict=True)
    except (MachineReadableFormatError, ValueError) as error:
        print(f"{copyright_path}: not in the machine-readable format: {error}")
        return 1
    with open(license_path, encoding="utf-8") as f:
        license_text = f.read()
    holder = re.search(r"^Copyright \(c\) (.+)$", license_text, re.M)
    body = license_text[holder.end():]
    problems = []
    if not parsed.header.format.startswith("https://www.debian.org/doc/packaging-manuals/"
                                           "copyright-format/1.0"):
        problems.append(f"Format is {parsed.header.format}")
    paragraphs = list(parsed.all_files_paragraphs())
    if len(paragraphs) != 1 or paragraphs[0].files != ("*",):
        problems.append(f"expected one Files: * paragraph, found {[p.files for p in paragraphs]}")
    else:
        files = paragraphs[0]
        if files.copyright != holder.group(1):
            problems.append(f"Copyright is [{files.copyright}], LICENSE says [{holder.group(1)}]")
        if files.license.synopsis != "Expat":
            problems.append(f"License is [{files.license.synopsis}], expected Expat")
        if words(files.license.text) != words(body):
            problems.append("the License text is not the text of LICENSE")
        if "\n\n" not in files.license.text:
            problems.append("the License text lost the paragraphs of LICENSE")
    for problem in problems:
        print(f"{copyright_path}: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
