import copy
import inspect
import logging
import pickle
import subprocess
import sys

import numpy as np
import pytest
from sklearn.base import clone

import quarvel_libs.dravina.transforms.forge_core as fc
from quarvel_libs.dravina.transforms.estimator_bridge import DravinaTransformer

CLASSES = [
    ("AbstractCandidatesSpaceDescriptor", "ABC"),
    ("SingletonCandidateSpaceDescriptor", "AbstractCandidatesSpaceDescriptor"),
    ("CandidatesSpaceDescriptor", "AbstractCandidatesSpaceDescriptor"),
    ("DatasetS", None),
    ("MakeDFReady", None),
    ("FS1", "DravinaTransformer"),
    ("FS2", "DravinaTransformer"),
    ("FS3", "DravinaTransformer"),
    ("Tproxy", "DravinaTransformer"),
    ("FrameKit", None),
    ("TNoOp", "DravinaTransformer"),
    ("TA1", "DravinaTransformer"),
    ("TA2", "DravinaTransformer"),
    ("NSFA", "DravinaTransformer"),
    ("TGen", "DravinaTransformer"),
    ("TB1", "DravinaTransformer"),
    ("TB2", "DravinaTransformer"),
    ("TAM", "DravinaTransformer"),
    ("DropTransform", "DravinaTransformer"),
    ("TransformBase", None),
    ("PreprocessDF", "DravinaTransformer"),
]


def test_names_are_bound_in_load_order():
    # Private pool workers (found by name in worker processes) are not part of the order.
    names = [n for n in vars(fc) if not n.startswith("_")]
    head = ["copy", "inspect", "logging", "multiprocessing", "operator", "random", "uuid", "ABC", "abstractmethod",
            "np", "pd", "FeatureAgglomeration", "PCA", "FastICA", "SelectKBest", "f_classif", "f_regression",
            "Nystroem", "KBinsDiscretizer", "MinMaxScaler", "OneHotEncoder", "StandardScaler"]
    assert names[:len(head)] == head
    # FrameKit keeps the slot of its import when the class rebinds it.
    constants = ["JSON_FUNCTION_NAME_TOKEN", "JSON_PARAMETER_TOKEN", "JSON_TYPE_TOKEN", "JSON_TYPE_FEATURE_VALUE",
                 "JSON_TYPE_FUNCTION_VALUE", "logger", "resolve_basic_datatypes"]
    classes = [n for n, _ in CLASSES if n != "FrameKit"]
    assert names[-len(constants) - len(classes):] == constants + classes
    assert fc.funcs.__name__ == "quarvel_libs.dravina.transforms.forge_funcs"
    assert fc.checks.__name__ == "quarvel_libs.utils.column_checks"
    assert fc.logger is logging.getLogger("quarvel_libs")
    assert [fc.JSON_FUNCTION_NAME_TOKEN, fc.JSON_PARAMETER_TOKEN, fc.JSON_TYPE_TOKEN, fc.JSON_TYPE_FEATURE_VALUE,
            fc.JSON_TYPE_FUNCTION_VALUE] == ["functionName", "parameter", "type", "feature", "function"]


@pytest.mark.parametrize("name, base", CLASSES)
def test_classes_have_their_bases_and_module_path(name, base):
    cls = getattr(fc, name)
    assert cls.__bases__ == ((getattr(fc, base),) if base else (object,))
    assert cls.__module__ == "quarvel_libs.dravina.transforms.forge_core"
    assert cls.__qualname__ == name
    for attr, member in vars(cls).items():
        if callable(member) and not attr.startswith("__") or attr == "__init__":
            assert member.__qualname__ == f"{name}.{attr}"
    if name != "FS2":
        assert "score_percentile_threshold" not in vars(cls)


def test_class_specifics():
    from quarvel_libs.utils import frame_kit
    assert fc.FrameKit is not frame_kit.FrameKit
    assert fc.FS2.score_percentile_threshold == 10
    assert fc.FS2([], 1, "c", None).score_percentile_threshold == 10
    with pytest.raises(TypeError):
        fc.AbstractCandidatesSpaceDescriptor()
    assert list(inspect.signature(fc.DatasetS).parameters) == ["dataframe"]
    assert fc.resolve_basic_datatypes.__qualname__ == "resolve_basic_datatypes"


SIGNATURES = {
    fc.FS1.__init__: "(self, cols_ids_must_keep, additional_col_count_to_keep, ptype)",
    fc.FS2.__init__: "(self, cols_ids_must_keep, additional_col_count_to_keep, ptype, eval_algo)",
    fc.FS1.transform: "(self, X, n_jobs=1)",
    fc.FS3.transform: "(self, X)",
    fc.NSFA.__init__: "(self, significance, protected_cols=None, analyzer=None)",
    fc.NSFA.fit: "(self, X, y=None)",
    fc.TNoOp.__init__: "(self, fun, name, datatypes, feat_constraints, tgraph=None)",
    fc.Tproxy.fit: "(self, X, y, col_names, col_dtypes)",
    fc.MakeDFReady.transform: "(self, X, n_jobs=1)",
    fc.PreprocessDF.transform: "(self, df, n_jobs=1)",
    fc.CandidatesSpaceDescriptor._build_tree_desc:
        "(self, arg_index, colids_on_path, current_tree, current_node_id)",
    fc.FrameKit.get_unique_column_name: "(proposed_name, existing_name_list)",
}


def test_signatures():
    for fn, text in SIGNATURES.items():
        assert str(inspect.signature(fn)) == text, fn.__qualname__


def test_docstrings_only_where_the_module_has_them():
    documented = {fc.NSFA.__init__, fc.CandidatesSpaceDescriptor._build_tree_desc,
                  fc.CandidatesSpaceDescriptor._compute_cumul_left_tree_size, fc.DropTransform.transform}
    for name, _ in CLASSES:
        cls = getattr(fc, name)
        assert cls.__doc__ is None
        for member in vars(cls).values():
            fn = getattr(member, "__func__", member)
            if callable(fn) and not isinstance(fn, type) and fn not in documented:
                assert fn.__doc__ is None, fn.__qualname__
    assert fc.CandidatesSpaceDescriptor._build_tree_desc.__doc__.startswith("\n        Tree is represented")
    assert len(fc.CandidatesSpaceDescriptor._build_tree_desc.__doc__) == 682
    assert len(fc.CandidatesSpaceDescriptor._compute_cumul_left_tree_size.__doc__) == 449
    assert len(fc.NSFA.__init__.__doc__) == 705


ESTIMATORS = [
    lambda: fc.FS1([0], 2, "classification"),
    lambda: fc.FS2([0], 1, "regression", None),
    lambda: fc.FS3([1]),
    lambda: fc.NSFA([1.0, 0.0], [1]),
    lambda: fc.TNoOp(np.sqrt, None, ["numeric"], None),
    lambda: fc.DropTransform("a, b"),
    lambda: fc.PreprocessDF(),
]


@pytest.mark.parametrize("make", ESTIMATORS)
def test_transformers_pickle_clone_and_deep_copy(make):
    est = make()
    params = est.get_params()
    for other in (pickle.loads(pickle.dumps(est)), copy.deepcopy(est), clone(est)):
        assert type(other) is type(est)
        assert other.get_params().keys() == params.keys()
    assert isinstance(est, DravinaTransformer)


LOAD_PROBE = r"""
import sys, types
mode = sys.argv[1]
if mode == "twice":
    import quarvel_libs.dravina.transforms.forge_core as a
    import importlib
    b = importlib.import_module("quarvel_libs.dravina.transforms.forge_core")
    print(a is b)
else:
    import sklearn.cluster, sklearn.decomposition, sklearn.feature_selection, sklearn.kernel_approximation
    import sklearn.preprocessing
    del sklearn.preprocessing.KBinsDiscretizer
    try:
        import quarvel_libs.dravina.transforms.forge_core
    except ImportError as e:
        print(type(e).__name__, "KBinsDiscretizer" in str(e),
              "quarvel_libs.dravina.transforms.forge_core" in sys.modules)
"""


@pytest.mark.parametrize("mode, expected", [("twice", "True"), ("missing", "ImportError True False")])
def test_load_in_a_child_process(mode, expected):
    out = subprocess.run([sys.executable, "-c", LOAD_PROBE, mode], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == expected
