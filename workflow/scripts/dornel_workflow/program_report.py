"""Reader of the analysis program's report (the text DORNELsnp_RV prints).

The report is read line by line against its fixed format: the CV screening,
the RV scan table and the final combined model, with the failed-inversion
message allowed wherever a fit can print it.  Numbers are kept as the text
the program printed (so that the summary repeats them exactly) and as
floats.  Any line that does not fit the format raises InputError with the
line number and the text, so that a changed or damaged report never turns
into silently wrong numbers.
"""

from __future__ import annotations

import math
import re
from dataclasses import dataclass, field
from typing import NoReturn

from .errors import InputError

INVERSION_MESSAGE = " mat_inv(): Matrix not invertible."
CV_HEADING = "Common Variant (CV) Analysis Report "
RV_HEADING = "Rare Variant (RV) Analysis Report "
SCAN_HEADER = " RVs, loglik value, beta value, diff loglik, ratio,  beta diff  "
RATIO_THRESHOLD = 1.25
SELECTION_LEVEL = 0.05

# The four final designs: (line 1, line 2, line 3 pattern) -> case name.
FINAL_HEADINGS = [
    ("both", "Final Combined Model Results ", "Positive & Negative RVs  ",
     re.compile(r"intercept, (\d+) COVs, (\d+)  CVs, Positive RVs, Negative RVs ")),
    ("positive", "Final Combined model report ", "Positive RVs and no negative RVs ",
     re.compile(r"intercept, (\d+) COVs , (\d+) CVs, and Positive RVs ")),
    ("negative", "Final Combined model report ", "Negative and no positive RVs ",
     re.compile(r"intercept,(\d+) COVs, (\d+) CVs, and Negative RVs ")),
    ("none", "Final Combined model report ", "No positive & No negative RVs ",
     re.compile(r"intercept, (\d+) COVs, (\d+) CVs ")),
]

# printf("%lf") of a double: six decimals, or nan / inf with their sign.
_LF = r"-?(?:\d+\.\d{6}|nan|inf)"
# printf("%15.14f"): fourteen decimals, right-aligned in at least 15 characters.
_P15 = r" *-?(?:\d+\.\d{14}|nan|inf)"

_CV_LINE = re.compile(
    r"CV (?P<n> *\d+)  with pvalue = (?P<p>" + _P15 + r") , and  adjpvalue = (?P<a>"
    + _P15 + r") ")
_FULL_LINE = re.compile(r"Full Model Loglik = (" + _LF + r") &  beta = (" + _LF + r")  ")
_SCAN_ROW = re.compile(
    r" (\d+) , (" + _LF + r") , (" + _LF + r") , (" + _LF + r") , (" + _LF + r") , ("
    + _LF + r")  ")
_COEF_LINE = re.compile(
    r"beta = (" + _LF + r")  , tvalue = (" + _LF + r")  , pvalue = (" + _P15 + r") ")


@dataclass(eq=False)
class Number:
    """A printed number: the exact text and its value.  Two numbers are equal
    when they were printed alike (so that nan equals nan)."""
    text: str
    value: float

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Number) and self.text == other.text

    @staticmethod
    def of(text: str) -> Number:
        stripped = text.strip()
        return Number(stripped, float(stripped))


@dataclass
class CvLine:
    index: int
    pvalue: Number
    adjusted: Number


@dataclass
class ScanRow:
    index: int
    loglik: Number
    beta: Number
    diff_loglik: Number
    ratio: Number
    beta_diff: Number


@dataclass
class Coefficient:
    beta: Number
    tvalue: Number
    pvalue: Number


@dataclass
class Report:
    cvs: list[CvLine] = field(default_factory=list)
    full_loglik: Number | None = None
    full_beta: Number | None = None
    scan: list[ScanRow] = field(default_factory=list)
    final_model: str = ""            # both, positive, negative or none
    ncov: int = 0
    nselected: int = 0
    coefficients: list[Coefficient] = field(default_factory=list)
    selected_cvs: list[int] = field(default_factory=list)   # CV numbers, 1-based
    positive_rvs: list[int] = field(default_factory=list)   # RV numbers, 1-based
    negative_rvs: list[int] = field(default_factory=list)
    inversion_failures: int = 0

    def burden_line(self, kind: str) -> Coefficient | None:
        """The final model's coefficient line of the positive or negative
        burden score, or None when the model has no such column."""
        present = {"both": ("positive", "negative"), "positive": ("positive",),
                   "negative": ("negative",), "none": ()}[self.final_model]
        if kind not in present:
            return None
        offset = 1 + self.ncov + self.nselected + present.index(kind)
        return self.coefficients[offset]


class _Lines:
    """The report's lines with a cursor; errors name the line."""

    def __init__(self, text: str, source: str) -> None:
        if text and not text.endswith("\n"):
            raise InputError(f"{source}: the report does not end with a newline "
                              "(cut short?)")
        self.lines = text.split("\n")[:-1] if text else []
        self.pos = 0
        self.source = source

    def peek(self, ahead: int = 0) -> str | None:
        i = self.pos + ahead
        return self.lines[i] if i < len(self.lines) else None

    def fail(self, expected: str) -> NoReturn:
        if self.pos >= len(self.lines):
            raise InputError(f"{self.source}: the report ends early; expected {expected}")
        raise InputError(f"{self.source}: line {self.pos + 1}: expected {expected}, "
                          f"found {self.lines[self.pos]!r}")

    def take(self, exact: str, what: str) -> None:
        if self.peek() != exact:
            self.fail(what)
        self.pos += 1

    def take_match(self, pattern: re.Pattern[str], what: str) -> re.Match[str]:
        line = self.peek()
        m = pattern.fullmatch(line) if line is not None else None
        if not m:
            self.fail(what)
        self.pos += 1
        return m

    def skip_inversion_messages(self) -> int:
        """Consumes failed-inversion messages (empty line, message, empty
        line) and returns how many there were."""
        count = 0
        while self.peek() == "" and self.peek(1) == INVERSION_MESSAGE and self.peek(2) == "":
            self.pos += 3
            count += 1
        return count


def _check_p15(number_text: str, lines: _Lines, what: str) -> None:
    """%15.14f pads only up to 15 characters."""
    if len(number_text) < 15 or (number_text.startswith(" ") and len(number_text) != 15):
        lines.pos -= 1
        lines.fail(f"{what} printed in a field of 15 characters")


def parse_report(text: str, source: str = "report") -> Report:
    """Reads a whole report; returns a Report or raises InputError."""
    lines = _Lines(text, source)
    rep = Report()

    rep.inversion_failures += lines.skip_inversion_messages()
    lines.take("", "the empty line before the CV report")
    lines.take(CV_HEADING, f"the heading {CV_HEADING!r}")
    while True:
        failures = lines.skip_inversion_messages()
        line = lines.peek()
        if line is None or not line.startswith("CV "):
            if failures:
                lines.fail("a CV line after a failed inversion")
            break
        rep.inversion_failures += failures
        m = lines.take_match(_CV_LINE, "a CV line")
        number = m.group("n")
        if len(number) < 3 or (number.startswith(" ") and len(number) != 3):
            lines.pos -= 1
            lines.fail("a CV number right-aligned in 3 characters")
        _check_p15(m.group("p"), lines, "the CV p-value")
        _check_p15(m.group("a"), lines, "the adjusted p-value")
        cv = CvLine(int(number), Number.of(m.group("p")), Number.of(m.group("a")))
        if cv.index != len(rep.cvs) + 1:
            lines.pos -= 1
            lines.fail(f"CV {len(rep.cvs) + 1}")
        rep.cvs.append(cv)
    lines.take("", "the empty line that closes the CV report")

    rep.inversion_failures += lines.skip_inversion_messages()
    lines.take(RV_HEADING, f"the heading {RV_HEADING!r}")
    m = lines.take_match(_FULL_LINE, "the full model's 'Full Model Loglik = ... &  beta = ...' line")
    rep.full_loglik, rep.full_beta = Number.of(m.group(1)), Number.of(m.group(2))
    rep.inversion_failures += lines.skip_inversion_messages()
    lines.take(" ", "the line holding one blank")
    lines.take(SCAN_HEADER, "the RV scan table's header")
    while lines.peek() is not None and lines.peek().startswith(" "):
        m = lines.take_match(_SCAN_ROW, "an RV scan row")
        row = ScanRow(int(m.group(1)), *(Number.of(m.group(i)) for i in range(2, 7)))
        if row.index != len(rep.scan) + 1:
            lines.pos -= 1
            lines.fail(f"the row of RV {len(rep.scan) + 1}")
        rep.scan.append(row)

    lines.take("", "the empty line before the final model's heading")
    first, second = lines.peek(), lines.peek(1)
    for case, line1, line2, line3 in FINAL_HEADINGS:
        if first == line1 and second == line2:
            lines.pos += 2
            m = lines.take_match(line3, f"line 3 of the {case!r} final heading")
            rep.final_model, rep.ncov, rep.nselected = case, int(m.group(1)), int(m.group(2))
            break
    else:
        lines.fail("one of the four final-model headings")
    rep.inversion_failures += lines.skip_inversion_messages()
    while lines.peek() is not None:
        m = lines.take_match(_COEF_LINE, "a final-model coefficient line")
        _check_p15(m.group(3), lines, "the coefficient p-value")
        rep.coefficients.append(Coefficient(*(Number.of(m.group(i)) for i in (1, 2, 3))))

    _check_counts(rep, source)
    _derive_selection(rep, source)
    _derive_classes(rep, source)
    return rep


def _check_counts(rep: Report, source: str) -> None:
    classes = {"both": 2, "positive": 1, "negative": 1, "none": 0}[rep.final_model]
    expected = 1 + rep.ncov + rep.nselected + classes
    if len(rep.coefficients) != expected:
        raise InputError(
            f"{source}: the final model ({rep.ncov} covariates, {rep.nselected} selected "
            f"CVs, {classes} burden scores) should have {expected} coefficient lines, "
            f"found {len(rep.coefficients)}")
    if rep.nselected > len(rep.cvs):
        raise InputError(f"{source}: the final heading names {rep.nselected} selected "
                          f"CVs, but the report has {len(rep.cvs)} CVs")


def _derive_selection(rep: Report, source: str) -> None:
    """Selected CVs: adjusted p-value below 0.05.  The printed value is rounded
    to 14 decimals, so a printed 0.05000000000000 may lie on either side; the
    heading's count of selected CVs settles such a line."""
    sure = [cv.index for cv in rep.cvs if cv.adjusted.value < SELECTION_LEVEL]
    unsure = [cv.index for cv in rep.cvs if cv.adjusted.text == "0.05000000000000"]
    missing = rep.nselected - len(sure)
    if missing == 0:
        rep.selected_cvs = sure
    elif missing == len(unsure):
        rep.selected_cvs = sorted(sure + unsure)
    else:
        raise InputError(
            f"{source}: the final heading names {rep.nselected} selected CVs, but "
            f"{len(sure)} CVs have an adjusted p-value below 0.05")


def _is_negative(number: Number) -> bool:
    """Sign of a printed value; -0.000000 is a small negative number."""
    return number.text.startswith("-") and not math.isnan(number.value)


def _derive_classes(rep: Report, source: str) -> None:
    """RV classes from the scan table: ratio above 1.25 with a negative beta
    diff is positive, with a positive beta diff negative.  A ratio printed as
    1.250000 may be rounded from either side of 1.25, and a beta diff printed
    as 0.000000 may be exactly 0 or a little above it; the final heading
    settles such a row when it can: its only possible class is absent from
    the final model (the row is not classed), or present with no other member
    (the row is its member)."""
    has = {"positive": rep.final_model in ("both", "positive"),
           "negative": rep.final_model in ("both", "negative")}
    sure = {"positive": [], "negative": []}
    unsure = []
    for row in rep.scan:
        ratio = row.ratio
        if math.isnan(ratio.value) or ratio.value < RATIO_THRESHOLD:
            continue
        kind = "positive" if _is_negative(row.beta_diff) else "negative"
        if ratio.text == "1.250000" or row.beta_diff.text == "0.000000":
            unsure.append((row.index, kind))
        else:
            sure[kind].append(row.index)
    for kind in ("positive", "negative"):
        if sure[kind] and not has[kind]:
            raise InputError(
                f"{source}: the RV scan table classes RVs {sure[kind]} {kind}, but the "
                f"final model is {rep.final_model!r}")
    for kind in ("positive", "negative"):
        candidates = [index for index, k in unsure if k == kind]
        if not candidates or not has[kind]:
            continue
        if sure[kind] or len(candidates) > 1:
            raise InputError(
                f"{source}: whether RVs {candidates} are {kind} cannot be told from the "
                "printed ratio and beta diff")
        sure[kind] = candidates
    for kind in ("positive", "negative"):
        if has[kind] and not sure[kind]:
            raise InputError(
                f"{source}: the final model is {rep.final_model!r}, but no RV of the scan "
                f"table is {kind}")
    rep.positive_rvs, rep.negative_rvs = sure["positive"], sure["negative"]


def read_report(path: str) -> Report:
    """Reads the report in the file at path."""
    try:
        with open(path, encoding="ascii", newline="") as f:
            text = f.read()
    except UnicodeDecodeError as e:
        raise InputError(f"{path}: byte {e.start + 1}: the report holds a byte that is not "
                         "ASCII (not a report of the program?)") from None
    return parse_report(text, str(path))
