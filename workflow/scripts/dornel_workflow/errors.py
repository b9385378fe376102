"""The one error type of the workflow's Python."""


class InputError(Exception):
    """A file, setting or program the workflow needs is not what it expects.
    The message names the file (and line, column or key) and what was
    expected; a job's main prints it on standard error and exits with status
    1, which stops the step."""
