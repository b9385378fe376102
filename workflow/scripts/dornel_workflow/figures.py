"""What the workflow's figures share: matplotlib with the Agg backend, the
colours, and the writing of each figure as PNG at 300 dpi with a PDF of the
same figure beside it."""

from __future__ import annotations

import os
from types import ModuleType
from typing import Any

CLASS_COLOURS = {"positive": "#c0392b", "negative": "#2a6fbb", "none": "#9a9a9a"}
CHROM_COLOURS = ("#1f3b73", "#7f9fd6")
CV_COLOURS = ("#7a4a00", "#d9a441")
DPI = 300


def pyplot() -> ModuleType:
    """matplotlib.pyplot on the Agg backend, with the figures' fonts."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    plt.rcParams.update({"font.size": 9, "pdf.fonttype": 42, "svg.fonttype": "none"})
    return plt


def save(fig: Any, path: str) -> None:
    """The figure as PNG at 300 dpi at `path` and as PDF beside it."""
    fig.savefig(path, dpi=DPI)
    fig.savefig(os.path.splitext(path)[0] + ".pdf")
