// What the engine classes of this module share: exception context and column
// selection for all of them, and for the feature transforms (TA1, TA2, TGen,
// TB1, TB2, TAM) each protocol step as one call, so a transform's method reads
// as the list of steps it takes. Where transforms word a step differently
// (which debug records, which name order, which pool test), the step takes
// that as an argument.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "forge_core.hpp"
#include "qv/arg_checks.hpp"
#include "qv/uid.hpp"

namespace forge_core {

using qv::uid_text;

// Runs body while `handled` is being dealt with: an exception body raises
// gets `handled` as its context, as inside an except clause.
template <class Body>
void while_handling(py::handle handled, Body &&body) {
    try {
        body();
    } catch (py::error_already_set &raised) {
        py::object value = raised.value();
        PyObject *context = PyException_GetContext(value.ptr());
        if (!context && !value.is(handled))
            PyException_SetContext(value.ptr(), py::reinterpret_borrow<py::object>(handled).release().ptr());
        Py_XDECREF(context);
        throw;
    }
}

// X[:, columns]
py::object select_columns(py::handle X, py::handle columns);

namespace engine {

// ---- Parameter lists the transforms' methods share -----------------------------

// fit(self, X, y, col_names=None, col_dtypes=None, col_as_json_objects=None)
qv::Params fit_params();
// transform(self, X, n_jobs=1, return_new_cols_only=False)
qv::Params transform_params();
// get_candidates(self, df, col_names, col_dtypes)
qv::Params candidates_params();
// namestr(self, obj, namespace)
qv::Params namestr_params();

// ---- Construction -----------------------------------------------------------

// Base constructor with no arguments, then each named argument of the call
// stored under its own name, in the order given (get_params reads them back).
void construct(Call &c, std::initializer_list<const char *> names);
// value, or make() when value is None; make runs only then (fun.__name__ may not exist).
template <class Make>
py::object if_none(py::handle value, Make &&make) {
    if (value.is_none()) return make();
    return py::reinterpret_borrow<py::object>(value);
}
// self.<attr> = a new empty list when the argument of that name is None.
void empty_list_if_none(Call &c, const char *attr);
// uid and long_name: prefix + str(name) + "_" + str(uuid.uuid4()).
void set_identity(Call &c, const char *prefix, py::handle name);

// ---- Column metadata at fit ---------------------------------------------------

struct ColumnMetadata {
    py::object names, dtypes, json_objects;
};
// fit's col_names / col_dtypes / col_as_json_objects arguments, None ones
// defaulted to the constructor's (JSON feature objects built from the names
// when neither side has them); stored as col_names, col_dtypes, then
// col_names_, col_dtypes_, col_as_json_objects_.
ColumnMetadata settle_metadata(Call &c);

// ---- Column admission ---------------------------------------------------------

// df.shape[1] as a machine int.
py::ssize_t width_of(py::handle df);
// df[:, j]
py::object column_of(py::handle df, py::handle j);
py::object column_of(py::handle df, py::ssize_t j);
// str(col_dtypes[j]); "object" for a text dtype of pandas (compat::is_text_dtype).
py::object dtype_text(py::handle col_dtypes, py::ssize_t j);
// The same; when reading or printing fails, diagnose(exception) writes its
// records first and the same exception is raised again.
template <class Diagnose>
py::object dtype_text(py::handle col_dtypes, py::ssize_t j, Diagnose &&diagnose) {
    return qv::guarded([&] { return dtype_text(col_dtypes, j); }, diagnose);
}
// resolve_basic_datatypes(words), through the module global.
py::object resolve(Call &c, py::handle words);
// str(dtype) in resolve_basic_datatypes(words), resolved at every test as the
// transforms do; one object serves one examination pass.
class DatatypeTest {
public:
    explicit DatatypeTest(Call &c) : c_(c) {}
    bool admits(py::handle words, py::handle dtype_text);

private:
    Call &c_;
    std::vector<py::object> words_;
    py::object resolved_;
};
// The feature-constraint test: each predicate in order, the graph's cache
// asked first and fed after; only the False object rejects. Predicates that
// read their column's name get a Series named after the column.
bool constraints_pass(Call &c, py::handle constraints, py::handle column, py::handle column_name);

// ---- Candidates ---------------------------------------------------------------

// tgraph.max_feature_generate_one_node, or None when there is no graph.
py::object graph_cap(Call &c);
// The reducer's capped candidates for descriptor, or None when there is no
// graph, no cap, or the reducer caps nothing.
py::object capped_from_descriptor(Call &c, py::handle descriptor);
// The list form (reduce_count_of_candidates): candidates themselves when no cap applies.
py::object capped_list(Call &c, py::handle candidates);
// assert descriptor.get_size() == count (bare AssertionError, live asserts only).
void assert_candidate_count(py::handle descriptor, py::ssize_t count);
// The one-dimension transforms (TA1, TB1): CandidatesSpaceDescriptor() over
// the admitted columns, and get_candidates's list of them once the
// transform's own descriptor is asserted to count as many.
py::object one_dimension_descriptor(Call &c, py::list (*admitted_columns)(Call &));
py::object checked_candidates(Call &c, py::list columns);
// a, b = item, with the interpreter's unpacking errors.
using qv::unpack_pair;

// ---- transform ----------------------------------------------------------------

enum class PoolTest { IsTrue, Truthy };
// Whether tgraph asks for the process pool: tgraph not None and its
// multiprocessing the True object (IsTrue) or true (Truthy).
bool pool_requested(Call &c, PoolTest test);

// A new multiprocessing.Pool(n_jobs) for this call only: submit(pool) hands
// it the tasks and returns their async results, whose values come back in
// that order. A task's error is raised again; a worker that dies raises
// BrokenProcessPool naming the transform (its task would never finish); an
// n_jobs far beyond the machine raises ValueError before any fork. The pool
// is shut down on every path.
py::list results_of_pool(Call &c, py::handle n_jobs, const std::function<py::list(py::handle)> &submit);
// Runs c.g(task)(*args) for each tuple of task_args in results_of_pool; results in task order.
py::list run_in_pool(Call &c, py::handle n_jobs, const char *task, py::list task_args);

// The private worker function of the element-wise transforms, found by name
// in worker processes; bound once by the first builder that needs it.
constexpr const char *kElementwiseTask = "_apply_elementwise";  // (fun, *columns)
void bind_pool_tasks(qv::Module &mod);

// fun(*columns)[..., None], cleaned: one new column of an element-wise transform.
py::object elementwise_column(Call &c, py::handle fun, py::handle columns, py::handle X);

// FrameKit.replace_nan_and_inf(values); values that may share memory with X
// are copied first, so the caller's X is never written. X None: no check.
py::object clean(Call &c, py::object values, py::handle X);

enum class NameOrder { InputsFirst, GeneratedFirst };
// Generated names made unique by FrameKit.get_unique_column_name against the
// input names joined (as Python lists) with the names made so far.
class UniqueNames {
public:
    UniqueNames(Call &c, py::handle input_names, NameOrder order);
    py::object make(py::object proposed);

private:
    py::object existing() const;

    Call &c_;
    py::object inputs_;
    NameOrder order_;
    py::list generated_;
    bool fast_;
    py::set taken_;
};

// {"functionName": name, "type": "function", "parameter": parameters}, keys
// from the module constants.
py::dict function_object(Call &c, py::handle function_name, py::list parameters);

// new_column_names_, new_column_dtypes_, new_column_as_json_objects_, in this order.
void store_outputs(py::handle self, py::handle names, py::handle dtypes, py::handle json_objects);
// self.safe_computed_columns(columns, X, return_new_cols_only).
py::object computed_result(Call &c, py::handle columns, py::handle X);

// namestr(obj, namespace): the keys whose value is obj itself.
py::object namestr(Call &c);

}  // namespace engine
}  // namespace forge_core
