"""Snakemake's own report on a machine without network access.

  PYTHONPATH=workflow/scripts python3 -m dornel_workflow.offline_report \
      SNAKEMAKE-ARGUMENTS... --report report.html

`snakemake --report` downloads, while it writes the page, the scripts that
the page runs (React, the style sheet generator, Vega) and the licence texts
it shows.  This runs the same Snakemake, in the same process, with those
resources served from local files instead: React from Debian's node-react and
node-react-dom, and a small style sheet of this workflow for the page layout.
Vega is left out: the run-time charts show a note and the rule graph is not
shown, while the scan's results (PNG and TSV files), their captions and the description
work as usual.  The page is otherwise exactly Snakemake's report.
"""

from __future__ import annotations

import os
import sys
from collections.abc import Callable

HERE = os.path.dirname(os.path.abspath(__file__))
LOCAL_JS = {
    "react.production.min.js": ["/usr/share/nodejs/react/umd/react.production.min.js"],
    "react-dom.production.min.js": ["/usr/share/nodejs/react-dom/umd/react-dom.production.min.js"],
}


# The page draws its rule graph and run-time charts with Vega; without the
# Vega scripts the run-time charts show a one-line note instead, and the rule
# graph beside the description is left out, so that the description, the
# plots and the table take the page's width.  The rest of the page (results,
# plots, tables, rules) works as usual.
VEGA_EMBED_STAND_IN = """
window.vegaEmbed = function (selector, chart) {
  var el = document.querySelector(selector);
  if (el && selector === "#rulegraph") {
    el.style.display = "none";
  } else if (el) {
    el.className = "chart-note";
    el.textContent = "(chart not drawn: the report was written without network access)";
  }
  return Promise.resolve({view: {addEventListener: function () {}}});
};
"""


def style_script() -> str:
    """The page expects a script that styles it; this one adds the layout
    rules of report_style.css to the page."""
    with open(os.path.join(HERE, "report_style.css"), encoding="utf-8") as f:
        css = f.read()
    return ("(function(){var s=document.createElement('style');s.textContent="
            + repr(css).replace("</", "<\\/") + ";document.head.appendChild(s);})();")


def local_resource(original: Callable[[str], str]) -> Callable[[str], str]:
    def resource(path_or_uri: str) -> str:
        if not str(path_or_uri).startswith(("http://", "https://")):
            return original(path_or_uri)
        name = path_or_uri.rsplit("/", 1)[-1]
        if "LICENSE" in path_or_uri:
            return f"See {path_or_uri}"
        if "tailwindcss" in path_or_uri:
            return style_script()
        if name.startswith("vega-embed"):
            return VEGA_EMBED_STAND_IN
        if name.startswith("vega"):
            return ""
        for candidate in LOCAL_JS.get(name, []):
            if os.path.exists(candidate):
                with open(candidate, encoding="utf-8") as f:
                    return f.read()
        raise SystemExit(f"offline_report: no local copy of {path_or_uri}; install Debian's "
                         "node-react and node-react-dom (apt-get install node-react "
                         "node-react-dom)")
    return resource


def main() -> None:
    import snakemake
    import snakemake.report as report
    import snakemake.report.data.common as common
    import snakemake.report.data.packages as packages

    resource = local_resource(common.get_resource_as_string)
    for module in (common, packages, report):
        module.get_resource_as_string = resource
    sys.argv[0] = "snakemake"
    snakemake.main()


if __name__ == "__main__":
    main()
