// quarvel_libs.transformers.field_applier: the abstract column-wise
// transformer. One step per column reference, then at most one deletion.
#include "qv/qv.hpp"

namespace { namespace QV_FILE_NS {

namespace py = pybind11;
using qv::arg;
using qv::Call;

// The docstring the class exposes; its Kwargs section is empty.
constexpr const char *kFieldApplierDoc =
    "FieldApplier represents a transformer that acts on columns or tuples of columns.\n"
    "\n"
    "    Args:\n"
    "        :cols_to_be_transformed: list\n"
    "            A list of column indices to be transformed,\n"
    "            or tuples of indices to be transformed.\n"
    "        :pass_x_and_col_ref_only: bool\n"
    "            If True, perform_transformation will pass the x and the col_ref, not the entire column\n"
    "        :delete_source_columns: boolean\n"
    "            If True, delete the source columns of the transformation.\n"
    "\n"
    "    Kwargs:\n"
    "    ";

// A bare int becomes a one-element list so that transform can iterate over it. bool is an int
// subclass, so True is wrapped too. Anything else is stored as given: a tuple such as (1, 2) is
// iterated element by element, giving the two references 1 and 2, not one tuple reference.
py::object init(Call &c) {
    py::handle self = c.self(), cols = c.arg("cols_to_be_transformed");
    if (qv::is_instance(cols, reinterpret_cast<PyObject *>(&PyLong_Type))) {
        py::list wrapped;
        wrapped.append(cols);
        self.attr("cols_to_be_transformed") = wrapped;
    } else {
        self.attr("cols_to_be_transformed") = cols;
    }
    self.attr("pass_x_and_col_ref_only") = c.arg("pass_x_and_col_ref_only");
    self.attr("delete_source_columns") = c.arg("delete_source_columns");
    return py::none();
}

// Raises NotImplementedError with no message. It backs all three abstract methods, so a subclass
// that leaves one unoverridden fails only when that method is called.
py::object not_implemented(Call &) { qv::raise(PyExc_NotImplementedError); }

// Stops at the first reference is_colref_valid rejects. An empty reference list gives True.
py::object is_valid(Call &c) {
    py::handle self = c.self(), X = c[1];
    py::object refs = self.attr("cols_to_be_transformed");
    for (py::handle ref : refs)
        if (!qv::truthy(self.attr("is_colref_valid")(X, ref))) return py::bool_(false);
    return py::bool_(true);
}

// Learns nothing and returns self.
py::object fit(Call &c) { return py::reinterpret_borrow<py::object>(c.self()); }

// Each perform_transformation receives the previous result, so references apply in list order and
// their results accumulate. With LeanFieldApplier, which appends on the right, the original
// columns keep their positions for later references.
py::object transform(Call &c) {
    py::handle self = c.self();
    auto current = py::reinterpret_borrow<py::object>(c[1]);
    py::object refs = self.attr("cols_to_be_transformed");
    for (py::handle ref : refs) current = self.attr("perform_transformation")(current, ref);
    // One deletion with every reference: deleting one by one would shift the later positions.
    if (qv::truthy(self.attr("delete_source_columns")))
        current = self.attr("perform_delete")(current, self.attr("cols_to_be_transformed"));
    return current;
}

}}  // namespace

// The imports run before the class is built because the annotations below read np, Union and
// QuarvelTransformer from the module.
QV_MODULE(field_applier, m) {
    using namespace QV_FILE_NS;
    qv::Module mod(m);
    mod.import("abc");
    mod.from_import("typing", {"Union"});
    mod.import_as("numpy", "np");
    mod.from_import("quarvel_libs.transformers.base_step", {"QuarvelTransformer"});

    py::object ndarray = mod.get("np").attr("ndarray");
    py::object boolean = qv::builtin("bool");
    py::object Union = mod.get("Union");
    py::object list_or_int = Union[py::make_tuple(qv::builtin("list"), qv::builtin("int"))];
    py::object tuple_or_int = Union[py::make_tuple(qv::builtin("tuple"), qv::builtin("int"))];
    // One parameter list shared by the three abstract methods.
    const qv::Params step_params = {"self", arg("X").annotate(ndarray), arg("column_ref").annotate(tuple_or_int)};

    // Each .returns annotates the method declared just before it.
    mod.cls("FieldApplier", {mod.get("QuarvelTransformer")})
        .doc(kFieldApplierDoc)
        .method("__init__",
                {"self", arg("cols_to_be_transformed").annotate(list_or_int),
                 arg("pass_x_and_col_ref_only", py::bool_(false)).annotate(boolean),
                 arg("delete_source_columns", py::bool_(false)).annotate(boolean)},
                init)
        .abstract_method("perform_transformation", step_params, not_implemented)
        .returns(ndarray)
        .abstract_method("is_colref_valid", step_params, not_implemented)
        .returns(boolean)
        .abstract_method("perform_delete", step_params, not_implemented)
        .returns(ndarray)
        .method("is_valid", {"self", arg("X").annotate(ndarray)}, is_valid)
        .returns(boolean)
        .method("fit", {"self", arg("X").annotate(ndarray), arg("y", py::none()).annotate(ndarray)}, fit)
        .returns(py::str("FieldApplier"))
        .method("transform", {"self", arg("X").annotate(ndarray)}, transform)
        .returns(ndarray)
        .finish();
}
