"""A call's whole answer, for tests that hold two paths to one another."""
import warnings


def outcome(fn):
    """fn()'s result, or the kind and text of what it raised, and the
    warnings on the way (text, kind and where each was issued)."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            result = fn()
        except Exception as e:  # noqa: BLE001 - the kind and text are compared
            result = (type(e), str(e))
    return result, [(str(w.message), w.category, w.filename, w.lineno) for w in caught]
