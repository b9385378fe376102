"""The configuration's conveniences and the checks the schema cannot make,
applied by workflow/rules/common.smk around the schema's validation.

Before validation (normalize): a covariate or missing-value list given as
one comma-separated text is split at the commas and each name stripped of
blanks ("age, sex" is [age, sex]); a missing-value code given as a number
is its text (-9 is "-9"); a whole number written as a float or in
exponent form (1e6, 1.0e6, "1000000.0") is that whole number for the keys
that count (permutations, perm_stop, seed, chunk_size, threads, top_sets).
A value that is not a whole number is left as it is, for the schema to
refuse with the key named.

After validation (resampling_args): the null model, resampling scheme,
exchangeability blocks and trait transform of the permutation test become
the options of dornel-scan (those of DORNELsnp_RV); the settings at their
defaults give none, so that a chunk's command line stays that of a scan
run before the settings existed.  perm_within names any column of the
phenotype table: a covariate of `covar` is passed as COVk (as DORNELsnp_RV
names it, the command line of earlier runs), another column by its name;
a name of the form COVk that is not a covariate is refused, since
dornel-scan would read it as covariate k.

After validation (missing_inputs): the genotype file, the phenotype table
and the set file must exist and be files, so that a path that was moved or
mistyped stops the run even when every output exists already.
"""

from __future__ import annotations

import os
import re
from decimal import Decimal, InvalidOperation
from typing import Any

from .errors import InputError

WHOLE_NUMBER_KEYS = ("chunk_size", "threads", "permutations", "perm_stop", "seed", "top_sets")
LIST_KEYS = ("covar", "missing_code")
INPUT_KEYS = ("vcf", "pheno", "set_list", "regions")


def whole_number(value: Any) -> Any:
    """The int a float or a numeric text stands for when it is a whole
    number; any other value unchanged (bool is not a number here)."""
    if isinstance(value, bool) or isinstance(value, int):
        return value
    if isinstance(value, float):
        return int(value) if value.is_integer() else value
    if isinstance(value, str):
        try:
            d = Decimal(value.strip())
        except InvalidOperation:
            return value
        if d.is_finite() and d == d.to_integral_value():
            return int(d)
    return value


def split_list(value: Any) -> Any:
    """A list given as one comma-separated text, split and stripped (empty
    names dropped); the items of a list as texts, stripped; a number as its
    text.  Other values unchanged."""
    if isinstance(value, bool):
        return value
    if isinstance(value, (int, float)):
        value = str(value)
    if isinstance(value, str):
        return [v.strip() for v in value.split(",") if v.strip()]
    if isinstance(value, list):
        return [str(v).strip() if isinstance(v, (str, int)) and not isinstance(v, bool) else v
                for v in value]
    return value


def normalize(config: dict[str, Any]) -> None:
    """Applies the conveniences to config in place."""
    for key in WHOLE_NUMBER_KEYS:
        if key in config:
            config[key] = whole_number(config[key])
    for key in LIST_KEYS:
        if key in config:
            config[key] = split_list(config[key])


def missing_inputs(config: dict[str, Any], cwd: str) -> list[str]:
    """One message for each input file of config that is not a readable
    file (paths relative to cwd, the working folder)."""
    problems = []
    for key in INPUT_KEYS:
        path = config.get(key)
        if not path:
            continue
        where = f"config: '{key}': {path}"
        full = os.path.join(cwd, path)
        if not os.path.exists(full):
            relative = "" if os.path.isabs(path) else f" (paths are relative to {cwd})"
            problems.append(f"{where} does not exist{relative}")
        elif os.path.isdir(full):
            problems.append(f"{where} is a folder; a file is expected")
        elif not os.access(full, os.R_OK):
            problems.append(f"{where} cannot be read (permission denied)")
    return problems


# (key, the program's option, the default, which gives no option)
RESAMPLING_KEYS = (("null_model", "--null-model", "cvs"),
                   ("resample", "--resample", "permute"),
                   ("trait_transform", "--trait-transform", "none"))


def resampling_args(config: dict[str, Any]) -> list[str]:
    """dornel-scan's options for the permutation settings of config (after
    validation); raises InputError for settings that do not go together."""
    args = []
    for key, option, default in RESAMPLING_KEYS:
        value = config.get(key, default)
        if value != default:
            args += [option, str(value)]
    within = config.get("perm_within")
    if within:
        covar = list(config.get("covar") or [])
        if within not in covar and re.fullmatch(r"COV[0-9]+", within):
            raise InputError(
                f"config: 'perm_within': {within!r} is not one of the covariates "
                f"({', '.join(covar) or 'none'}), and dornel-scan reads COVk as covariate k; "
                "rename the column, or add it to 'covar'")
        if config.get("resample", "permute") != "permute":
            raise InputError("config: 'perm_within' goes with 'resample: permute': sign flips "
                             "need no blocks")
        args += ["--perm-within", f"COV{covar.index(within) + 1}" if within in covar else within]
    return args

