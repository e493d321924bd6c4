import sys

import numpy as np
import pytest
from sklearn import cluster, decomposition, kernel_approximation, preprocessing
from testkit import native_test_module

from quarvel_libs.dravina.transforms import forge_addons, forge_core as fc, forge_funcs
from quarvel_libs.utils import column_checks

TB = fc.TransformBase
ADDONS = "quarvel_libs.dravina.transforms.forge_addons"


table = native_test_module("qv_registry_table")
needs_table = pytest.mark.skipif(table is None, reason="test-only module qv_registry_table not built")
ROWS = table.FACTORY if table else []

SOURCES = {
    "numpy": lambda op: getattr(np, op),
    "forge_funcs": lambda op: getattr(forge_funcs, op),
    "module_class": lambda op: getattr(preprocessing, op),
    "forge_addons": lambda op: getattr(forge_addons, op),
}
ESTIMATOR_CLASSES = {"PCA": decomposition.PCA, "FastICA": decomposition.FastICA,
                     "Nystroem": kernel_approximation.Nystroem,
                     "FeatureAgglomeration": cluster.FeatureAgglomeration,
                     "KBinsDiscretizer": preprocessing.KBinsDiscretizer}

# The published name lists, in their order.
LISTS = {
    "GetAllTransformNames": [
        "sqrt", "log", "round", "square", "cbrt", "sin", "cos", "tan", "abs", "sigmoid", "freq", "product", "max",
        "diff", "sum", "divide", "stdscaler", "minmaxscaler", "pca", "groupbymean", "groupbystd", "groupbymin",
        "groupbymax", "groupbymedian", "nxor", "cube", "nystroem", "featureagglomeration", "binning",
        "clusterdbscan", "isoforestanomaly"],
    "GetAllUnaryTransformNames": ["sqrt", "log", "round", "square", "cbrt", "tanh", "sin", "cos", "tan", "abs",
                                  "sigmoid", "freq", "dtextr"],
    "GetAllBinaryTransformNames": ["product", "min", "max", "diff", "sum", "divide", "groupbystd", "groupbymean",
                                   "groupbymin", "groupbymax", "groupbymedian"],
    "GetCommutativeTransformNames": ["product", "min", "max", "sum"],
}
UNLISTED = ["exp", "tanh", "min", "onehot", "dtextr", "pair", "ica", "speed", "distance", "m_distance"]


@pytest.mark.parametrize("method, expected", LISTS.items())
def test_name_lists_are_new_lists_in_order(method, expected):
    got = getattr(TB, method)()
    assert got == expected
    got.append("extra")
    assert getattr(TB(), method)() == expected
    with pytest.raises(TypeError):
        getattr(TB, method)("x")


@needs_table
def test_table_is_what_the_lists_publish():
    assert table.NAME_LISTS == LISTS
    names = [r["name"] for r in ROWS]
    assert len(names) == 41 == len(set(names))
    assert all(n in names for ns in LISTS.values() for n in ns)
    assert [n for n in names if n not in LISTS["GetAllTransformNames"]] == UNLISTED
    assert table.ADDON_CLASSES == ["NXOR", "ClusterDBSCAN", "Frequency", "GroupByMax", "GroupByMean",
                                   "GroupByMedian", "GroupByMin", "GroupByStd", "IsolationForestAnomaly"]


def expected_operation(row):
    if row["source"] == "new_estimator":
        return ESTIMATOR_CLASSES[row["op"]]
    return SOURCES[row["source"]](row["op"])


def predicates(names):
    return [getattr(column_checks, n) for n in names]


@needs_table
@pytest.mark.parametrize("row", ROWS, ids=[r["name"] for r in ROWS])
def test_factory_builds_each_row(row):
    graph = object()
    t = TB.GetTransformObj(row["name"], graph, False)
    assert type(t) is getattr(fc, row["builds"])
    assert t.name == row["name"] and t.tgraph is graph and t.apply_all is False
    assert t.col_names is None and t.col_dtypes is None and t.col_as_json_objects is None
    def op_of(t):
        return t.fun if row["builds"] in ("TA1", "TA2", "TGen") else t.tans_class

    op = op_of(t)
    if row["source"] == "new_estimator":
        assert type(op) is expected_operation(row) and not hasattr(op, "n_features_in_")
        params = op.get_params()
        assert all(params[k] == v for k, v in row["keywords"].items())
        assert op_of(TB.GetTransformObj(row["name"])) is not op
    else:
        assert op is expected_operation(row)
    dts, fcs = row["datatypes"], [predicates(p) for p in row["constraints"]]
    if row["builds"] in ("TA1", "TB1"):
        assert (t.datatypes, t.feat_constraints) == ([dts[0]], fcs[0])
    elif row["builds"] == "TA2":
        assert (t.datatypes1, t.feat_constraints1, t.datatypes2, t.feat_constraints2) == \
               ([dts[0]], fcs[0], [dts[1]], fcs[1])
    elif row["builds"] == "TGen":
        assert t.arg_count == row["arg_count"]
        assert (t.datatypes_list, t.feat_constraints_list) == ([[d] for d in dts], fcs)


def test_each_call_builds_new_objects_and_lists():
    a, b = TB.GetTransformObj("sqrt"), TB.GetTransformObj("sqrt")
    assert a is not b and a.datatypes is not b.datatypes and a.feat_constraints is not b.feat_constraints
    g = TB.GetTransformObj("groupbymean")
    assert g.datatypes_list[0] is not g.datatypes_list[1]
    p1, p2 = TB.GetTransformObj("pca"), TB.GetTransformObj("pca")
    assert p1.tans_class is not p2.tans_class


@pytest.mark.parametrize("name", ["Sqrt", " sqrt", "sqrt ", None, 3, "nope"])
def test_unknown_names_give_none(name):
    assert TB.GetTransformObj(name) is None


def test_min_is_built_but_not_validated():
    t = TB.GetTransformObj(trName="min")
    assert type(t) is fc.TA2 and t.fun is np.fmin
    assert TB.ValidatedTransformNames(["min", "max"]) == ["max"]


@pytest.mark.parametrize("given, expected", [
    (["sqrt", "nope", "sqrt", "exp", "Sqrt"], ["sqrt"]),
    (UNLISTED, []),
    ([], []),
    ("sqrt", []),
    ((n for n in ["pca", "log"]), ["log", "pca"]),
])
def test_validated_names(given, expected):
    assert sorted(TB.ValidatedTransformNames(list_names=given)) == expected


@pytest.mark.parametrize("given", [None, 3, [["sqrt"]]])
def test_validated_names_needs_hashable_iterable(given):
    with pytest.raises(TypeError):
        TB.ValidatedTransformNames(given)


@pytest.mark.parametrize("addons", [None, "without_class"])
def test_import_failure_raises_for_every_name(monkeypatch, addons):
    if addons is None:
        monkeypatch.setitem(sys.modules, ADDONS, None)
    else:
        monkeypatch.delattr(forge_addons, "GroupByStd")
    for name in ["sqrt", "pca", "not a transform"]:
        with pytest.raises(ImportError):
            TB.GetTransformObj(name)
    assert TB.ValidatedTransformNames(["sqrt"]) == ["sqrt"] and len(TB.GetAllTransformNames()) == 31
    monkeypatch.undo()
    assert type(TB.GetTransformObj("sqrt")) is fc.TA1


def test_module_names_are_read_at_each_call(monkeypatch):
    monkeypatch.setattr(fc.np, "sqrt", np.cbrt)
    assert TB.GetTransformObj("sqrt").fun is np.cbrt
    monkeypatch.setattr(fc, "StandardScaler", preprocessing.RobustScaler)
    assert TB.GetTransformObj("stdscaler").tans_class is preprocessing.RobustScaler
