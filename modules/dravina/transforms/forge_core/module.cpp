// quarvel_libs.dravina.transforms.forge_core: the engine core, its feature
// transforms and the transform registry.
#include "engine_protocol.hpp"
#include "qv/bound_at_load.hpp"
#include "qv/dataset_class.hpp"

namespace py = pybind11;

// Binds every import under its given name in the module globals before any builder runs: builders
// fetch bases such as DravinaTransformer with mod.get, and the method bodies look names like np,
// logger and FrameKit up at call time.
QV_MODULE(forge_core, m) {
    using namespace forge_core;
    qv::Module mod(m);
    mod.import("copy");
    mod.import("inspect");
    mod.import("logging");
    mod.import("multiprocessing");
    mod.import("operator");
    mod.import("random");
    mod.import("uuid");
    mod.from_import("abc", {"ABC", "abstractmethod"});
    mod.import_as("numpy", "np");
    mod.import_as("pandas", "pd");
    mod.from_import("sklearn.cluster", {"FeatureAgglomeration"});
    mod.from_import("sklearn.decomposition", {"PCA", "FastICA"});
    mod.from_import("sklearn.feature_selection", {"SelectKBest", "f_classif", "f_regression"});
    mod.from_import("sklearn.kernel_approximation", {"Nystroem"});
    mod.from_import("sklearn.preprocessing", {"KBinsDiscretizer", "MinMaxScaler", "OneHotEncoder", "StandardScaler"});
    mod.import_as("quarvel_libs.dravina.transforms.forge_funcs", "funcs");
    mod.import_as("quarvel_libs.utils.column_checks", "checks");
    mod.from_import("quarvel_libs.dravina.transforms.estimator_bridge", {"DravinaTransformer"});
    mod.from_import("quarvel_libs.utils.frame_kit", {"FrameKit"});
    mod.from_import("quarvel_libs.utils.array_kit", {"ZEM_raise_exception"});

    // Keys and values for the JSON column descriptions; get_json_for_name reads JSON_TYPE_TOKEN
    // and JSON_TYPE_FEATURE_VALUE.
    mod.set("JSON_FUNCTION_NAME_TOKEN", py::str("functionName"));
    mod.set("JSON_PARAMETER_TOKEN", py::str("parameter"));
    mod.set("JSON_TYPE_TOKEN", py::str("type"));
    mod.set("JSON_TYPE_FEATURE_VALUE", py::str("feature"));
    mod.set("JSON_TYPE_FUNCTION_VALUE", py::str("function"));
    // One logger named quarvel_libs, which the methods fetch as logger.
    mod.set("logger", mod.get("logging").attr("getLogger")("quarvel_libs"));

    // resolve_basic_datatypes needs FrameKit only when called, so building it before the FrameKit
    // class is built does not matter.
    build_resolve_basic_datatypes(mod);

    build_AbstractCandidatesSpaceDescriptor(mod);
    build_SingletonCandidateSpaceDescriptor(mod);
    build_CandidatesSpaceDescriptor(mod);
    // The dataset class is given the alias checks, bound above.
    qv::build_dataset_class(mod, "checks");
    build_MakeDFReady(mod);
    build_FS1(mod);
    build_FS2(mod);
    build_FS3(mod);
    build_Tproxy(mod);
    build_FrameKit(mod);
    build_TNoOp(mod);
    build_TA1(mod);
    build_TA2(mod);
    build_NSFA(mod);
    build_TGen(mod);
    build_TB1(mod);
    build_TB2(mod);
    build_TAM(mod);
    build_DropTransform(mod);
    build_TransformBase(mod);
    build_PreprocessDF(mod);
    // Runs after every builder, so all names bound above exist when it is called.
    qv::record_bound_at_load(mod);
}
