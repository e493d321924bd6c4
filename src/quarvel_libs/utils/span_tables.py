"""Candidate integer values for hyperparameter ranges."""


def uniform_integers(vmin, vmax, size):
    """Distinct integers spread evenly from vmin to vmax (10 when size is None)."""
    if size is None:
        size = 10
    if size <= 0 or vmax < vmin:
        return []
    if size == 1:
        return [int(vmin)]
    span = vmax - vmin
    values = []
    for i in range(size):
        v = int(round(vmin + span * i / (size - 1)))
        if not values or v != values[-1]:
            values.append(v)
    return values
