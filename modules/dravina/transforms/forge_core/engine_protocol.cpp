// The steps the engine's feature transforms share.
#include "engine_protocol.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "qv/arrays.hpp"
#include "qv/bound_at_load.hpp"
#include "qv/compat_pandas.hpp"
#include "qv/uid.hpp"

namespace forge_core {

py::object select_columns(py::handle X, py::handle columns) {
    return qv::getitem(X, py::make_tuple(qv::full_slice(), columns));
}

namespace engine {
namespace { namespace QV_FILE_NS {

// While resolve_basic_datatypes and the FrameKit methods it reaches are the
// module's own, a resolution depends on the words alone.
const qv::BoundNames kResolutionNames{"resolve_basic_datatypes", "FrameKit.get_basic_types",
                                      "FrameKit.NumericDataTypes", "FrameKit.IntDataTypes",
                                      "FrameKit.FloatDataTypes"};

bool own_resolution(Call &c) { return kResolutionNames.intact(c); }

// The native shortcuts below stand in for these kit methods.
const qv::BoundNames kCleanNames{"FrameKit.replace_nan_and_inf"};
const qv::BoundNames kUniqueNameNames{"FrameKit.get_unique_column_name"};

// The words as a list of exact str objects, or empty when they are anything else.
std::vector<py::object> plain_words(py::handle words) {
    std::vector<py::object> out;
    if (!PyList_CheckExact(words.ptr())) return out;
    for (py::ssize_t i = 0, n = PyList_GET_SIZE(words.ptr()); i < n; ++i) {
        PyObject *w = PyList_GET_ITEM(words.ptr(), i);
        if (!PyUnicode_CheckExact(w)) return {};
        out.push_back(py::reinterpret_borrow<py::object>(w));
    }
    return out;
}

// Memory extent [lo, hi) of an ndarray's elements; empty when it has none.
std::pair<const char *, const char *> extent(const py::array &a) {
    const char *lo = static_cast<const char *>(a.data()), *hi = lo;
    for (py::ssize_t d = 0; d < a.ndim(); ++d) {
        if (a.shape(d) == 0) return {nullptr, nullptr};
        py::ssize_t span = (a.shape(d) - 1) * a.strides(d);
        if (span < 0) lo += span; else hi += span;
    }
    return {lo, hi + a.itemsize()};
}

// numpy's may_share_memory (bounds only) for two ndarrays.
bool bounds_overlap(py::handle a, py::handle b) {
    auto ea = extent(py::reinterpret_borrow<py::array>(a));
    auto eb = extent(py::reinterpret_borrow<py::array>(b));
    if (!ea.first || !eb.first) return false;
    return ea.first < eb.second && eb.first < ea.second;
}

bool may_share_with(Call &c, py::handle values, py::handle X) {
    if (X.is_none()) return false;
    if (qv::is_ndarray(values) && qv::is_ndarray(X)) return bounds_overlap(values, X);
    std::string kind = qv::to_std(values.get_type().attr("__name__"));
    if (kind != "Series" && kind != "DataFrame") return false;
    return qv::truthy(c.g("np").attr("may_share_memory")(values, X));
}

template <class T>
bool clean_floats(const qv::ArrayView &view, bool writeable) {
    bool found = false;
    view.for_each_ptr([&](char *p) { found = found || !std::isfinite(qv::ArrayView::value_at<T>(p)); });
    if (!found) return true;
    if (!writeable) return false;
    view.for_each_ptr([](char *p) {
        if (std::isfinite(qv::ArrayView::value_at<T>(p))) return;
        const T zero(0);
        std::memcpy(p, &zero, sizeof zero);  // the buffer may be unaligned
    });
    return true;
}

// The module's replace_nan_and_inf on an exact float32/float64 ndarray of
// native byte order, in one native pass. Same outcome: its isnan and isinf
// masks together are the non-finite elements, 0 is written at exactly those,
// and nothing at all when there are none. Declines, before any write, for
// anything else, and for a read-only array holding non-finite values (numpy's
// own error must be raised).
bool cleaned_natively(py::handle values) {
    if (Py_TYPE(values.ptr()) != py::detail::npy_api::get().PyArray_Type_) return false;
    py::array a = py::reinterpret_borrow<py::array>(values);
    py::dtype dt = a.dtype();
    if (dt.kind() != 'f' || !qv::native_byte_order(dt)) return false;
    qv::ArrayView view(values);
    if (dt.itemsize() == 8) return clean_floats<double>(view, a.writeable());
    if (dt.itemsize() == 4) return clean_floats<float>(view, a.writeable());
    return false;
}

// Entries for which list membership of an exact str is set membership of
// the str entries: str == int/float/bool/None is False both ways.
bool plain_name(PyObject *o) {
    return PyUnicode_CheckExact(o) || PyLong_CheckExact(o) || PyFloat_CheckExact(o) || PyBool_Check(o) ||
           o == Py_None;
}

py::object elementwise_task(Call &c) {
    return elementwise_column(c, c.arg("fun"), c.arg("columns"), py::none());
}

// Shutting the pool down must not replace the error being raised.
void terminate_quietly(py::handle pool) {
    try {
        pool.attr("terminate")();
        pool.attr("join")();
    } catch (py::error_already_set &) {
    }
}

// More workers than this never speeds the per-column work; far more only
// forks until the system refuses.
constexpr long kMinJobsLimit = 32, kJobsPerCpu = 4;

void refuse_insane_pool_size(py::handle n_jobs) {
    if (!PyIndex_Check(n_jobs.ptr())) return;  // None and the like: the pool's own rule
    const py::object cpus = qv::import_module("os").attr("cpu_count")();
    const long limit = std::max(kMinJobsLimit, kJobsPerCpu * (cpus.is_none() ? 1L : cpus.cast<long>()));
    const py::object jobs = py::reinterpret_steal<py::object>(PyNumber_Index(n_jobs.ptr()));
    if (!jobs) qv::throw_current();
    if (!(jobs > py::int_(limit))) return;
    qv::raise(PyExc_ValueError, "n_jobs=" + qv::to_std(py::str(jobs)) +
                                    " is more worker processes than is sane on this machine (at most " +
                                    std::to_string(limit) + ")");
}

// How often a wait for results looks at the workers.
constexpr double kPollSeconds = 0.05;

// The pool's workers never exit while it is open: an exit code means a
// worker died (a signal, os._exit, the OOM killer) and took its task along.
void raise_if_a_worker_died(Call &c, py::handle workers) {
    for (py::handle worker : workers) {
        py::object code = worker.attr("exitcode");
        if (code.is_none()) continue;
        py::object broken = qv::import_module("concurrent.futures.process").attr("BrokenProcessPool")(
            "a worker process died (exit code " + qv::to_std(py::str(code)) + ") while transform " +
            qv::to_std(py::str(c.self().attr("name"))) + " ran in the process pool; its task is lost");
        qv::reraise(broken);
    }
}

}}  // namespace

qv::Params fit_params() {
    return {"self", "X", "y", qv::arg("col_names", py::none()), qv::arg("col_dtypes", py::none()),
            qv::arg("col_as_json_objects", py::none())};
}

qv::Params transform_params() {
    return {"self", "X", qv::arg("n_jobs", py::int_(1)), qv::arg("return_new_cols_only", py::bool_(false))};
}

qv::Params candidates_params() { return {"self", "df", "col_names", "col_dtypes"}; }

qv::Params namestr_params() { return {"self", "obj", "namespace"}; }

void construct(Call &c, std::initializer_list<const char *> names) {
    c.super_attr("__init__")();
    py::handle self = c.self();
    for (const char *name : names) self.attr(name) = c.arg(name);
}

void empty_list_if_none(Call &c, const char *attr) {
    c.self().attr(attr) = if_none(c.arg(attr), [] { return py::list(); });
}

void set_identity(Call &c, const char *prefix, py::handle name) {
    py::object uid = qv::uid_text(c, py::str(prefix) + qv::str(name) + py::str("_"));
    c.self().attr("uid") = uid;
    c.self().attr("long_name") = uid;
}

ColumnMetadata settle_metadata(Call &c) {
    py::handle self = c.self();
    ColumnMetadata m;
    m.names = if_none(c.arg("col_names"), [&] { return self.attr("col_names"); });
    m.dtypes = if_none(c.arg("col_dtypes"), [&] { return self.attr("col_dtypes"); });
    m.json_objects = if_none(c.arg("col_as_json_objects"), [&]() -> py::object {
        py::object own = self.attr("col_as_json_objects");
        if (!own.is_none() || m.names.is_none()) return own;
        py::list built;
        for (py::handle n : m.names) built.append(c.g("FrameKit").attr("get_json_for_name")(n));
        return std::move(built);
    });
    self.attr("col_names") = m.names;
    self.attr("col_dtypes") = m.dtypes;
    self.attr("col_names_") = m.names;
    self.attr("col_dtypes_") = m.dtypes;
    self.attr("col_as_json_objects_") = m.json_objects;
    return m;
}

py::ssize_t width_of(py::handle df) { return py::cast<py::ssize_t>(df.attr("shape")[py::int_(1)]); }

py::object column_of(py::handle df, py::handle j) { return qv::getitem(df, py::make_tuple(qv::full_slice(), j)); }

py::object column_of(py::handle df, py::ssize_t j) { return column_of(df, py::int_(j)); }

py::object dtype_text(py::handle col_dtypes, py::ssize_t j) {
    py::object dtype = qv::getitem(col_dtypes, py::int_(j));
    // Texts keep the name they had on pandas 2 when pandas 3 types them "str".
    if (qv::compat::is_text_dtype(dtype)) return py::str("object");
    return qv::str(dtype);
}

py::object resolve(Call &c, py::handle words) { return c.g("resolve_basic_datatypes")(words); }

// A repeat test for the same str objects reuses the last resolution while the
// module's own resolution is in place: it is then a pure function of the
// words' texts, and the same objects have the same texts.
bool DatatypeTest::admits(py::handle words, py::handle dtype_text) {
    using namespace QV_FILE_NS;
    std::vector<py::object> now = plain_words(words);
    bool same = !now.empty() && resolved_ && now.size() == words_.size() && own_resolution(c_);
    for (size_t i = 0; same && i < now.size(); ++i) same = now[i].is(words_[i]);
    if (!same) {
        resolved_ = resolve(c_, words);
        words_ = own_resolution(c_) ? std::move(now) : std::vector<py::object>();
    }
    return qv::contains(resolved_, dtype_text);
}

bool constraints_pass(Call &c, py::handle constraints, py::handle column, py::handle column_name) {
    py::object tgraph = c.self().attr("tgraph");
    for (py::handle fc : constraints) {
        py::object fcname = fc.attr("__name__");
        py::object res;
        if (!tgraph.is_none() && qv::truthy(tgraph.attr("fcache_contains_key")(fcname, column_name))) {
            res = tgraph.attr("does_col_satisfy_fc")(fcname, column_name);
        } else {
            py::object given = py::reinterpret_borrow<py::object>(column);
            // These four read their column's name, which a bare numpy column
            // lacks; the others keep the column as it is.
            if (qv::is_ndarray(column)) {
                py::object checks = c.g("checks");
                for (const char *reader : {"is_epoch", "is_distance", "is_latitude", "is_longitude"}) {
                    if (!fc.is(py::getattr(checks, reader, py::none()))) continue;
                    given = c.g("pd").attr("Series")(column, py::arg("name") = column_name, py::arg("copy") = false);
                    break;
                }
            }
            res = fc(given);
            if (!tgraph.is_none()) tgraph.attr("add_to_fc_cache")(fcname, column_name, res);
        }
        if (res.is(py::handle(Py_False))) return false;
    }
    return true;
}

py::object graph_cap(Call &c) {
    py::object tgraph = c.self().attr("tgraph");
    if (tgraph.is_none()) return py::none();
    return tgraph.attr("max_feature_generate_one_node");
}

py::object capped_from_descriptor(Call &c, py::handle descriptor) {
    py::object cap = graph_cap(c);
    if (cap.is_none()) return py::none();
    return c.self().attr("reduce_count_of_candidates_from_search_space_descriptor")(descriptor, cap);
}

py::object capped_list(Call &c, py::handle candidates) {
    py::object cap = graph_cap(c);
    if (cap.is_none()) return py::reinterpret_borrow<py::object>(candidates);
    return c.self().attr("reduce_count_of_candidates")(candidates, cap);
}

void assert_candidate_count(py::handle descriptor, py::ssize_t count) {
    if (!Call::asserts_enabled()) return;
    if (!qv::eq(descriptor.attr("get_size")(), py::int_(count))) qv::raise(PyExc_AssertionError);
}

py::object one_dimension_descriptor(Call &c, py::list (*admitted_columns)(Call &)) {
    py::object descriptor = c.g("CandidatesSpaceDescriptor")();
    descriptor.attr("add_dimension_spec")(admitted_columns(c));
    return descriptor;
}

py::object checked_candidates(Call &c, py::list columns) {
    py::object descriptor =
        c.self().attr("get_candidates_space_descriptor")(c.arg("df"), c.arg("col_names"), c.arg("col_dtypes"));
    assert_candidate_count(descriptor, py::len(columns));
    return std::move(columns);
}

bool pool_requested(Call &c, PoolTest test) {
    py::object tgraph = c.self().attr("tgraph");
    if (tgraph.is_none()) return false;
    py::object flag = tgraph.attr("multiprocessing");
    return test == PoolTest::IsTrue ? flag.is(py::handle(Py_True)) : qv::truthy(flag);
}

py::list run_in_pool(Call &c, py::handle n_jobs, const char *task, py::list task_args) {
    py::object worker = c.g(task);
    py::list results = results_of_pool(c, n_jobs, [&](py::handle pool) {
        py::list pending;
        pending.append(pool.attr("starmap_async")(worker, task_args));
        return pending;
    });
    return py::list(results[0]);
}

py::list results_of_pool(Call &c, py::handle n_jobs, const std::function<py::list(py::handle)> &submit) {
    using namespace QV_FILE_NS;
    refuse_insane_pool_size(n_jobs);
    py::module_ mp = qv::import_module("multiprocessing");
    py::set earlier(mp.attr("active_children")());
    py::object pool = c.g("multiprocessing").attr("Pool")(n_jobs);
    py::list results;
    try {
        py::list workers;
        for (py::handle child : mp.attr("active_children")())
            if (!earlier.contains(child)) workers.append(child);
        py::object timeout_error = mp.attr("TimeoutError");
        for (py::handle pending : submit(pool)) {
            for (;;) {
                try {
                    results.append(pending.attr("get")(kPollSeconds));
                    break;
                } catch (py::error_already_set &e) {
                    if (!e.matches(timeout_error)) throw;
                }
                raise_if_a_worker_died(c, workers);
            }
        }
    } catch (...) {
        terminate_quietly(pool);
        throw;
    }
    pool.attr("close")();
    pool.attr("join")();
    return results;
}

void bind_pool_tasks(qv::Module &mod) {
    using namespace QV_FILE_NS;
    if (mod.globals().contains(kElementwiseTask)) return;
    mod.def(kElementwiseTask, {"fun", qv::star("columns")}, elementwise_task);
}

py::object elementwise_column(Call &c, py::handle fun, py::handle columns, py::handle X) {
    PyObject *r = PyObject_CallObject(fun.ptr(), py::tuple(py::reinterpret_borrow<py::object>(columns)).ptr());
    if (!r) qv::throw_current();
    py::object result = py::reinterpret_steal<py::object>(r);
    return clean(c, qv::getitem(result, py::make_tuple(py::ellipsis(), py::none())), X);
}

py::object clean(Call &c, py::object values, py::handle X) {
    using namespace QV_FILE_NS;
    if (may_share_with(c, values, X)) values = values.attr("copy")();
    py::object kit_clean = c.g("FrameKit").attr("replace_nan_and_inf");
    if (kCleanNames.intact(c) && cleaned_natively(values)) return values;
    return kit_clean(values);
}

UniqueNames::UniqueNames(Call &c, py::handle input_names, NameOrder order)
    : c_(c), inputs_(py::reinterpret_borrow<py::object>(input_names)), order_(order) {
        using namespace QV_FILE_NS;
    // The shortcut answers a free name without calling the kit, which would
    // return it unchanged and draw nothing; it needs membership in the
    // joined list to be set membership, and a list to join with.
    fast_ = PyList_CheckExact(inputs_.ptr()) &&
            kUniqueNameNames.intact(c);
    if (!fast_) return;
    for (py::handle n : inputs_) {
        if (!plain_name(n.ptr())) {
            fast_ = false;
            return;
        }
        if (PyUnicode_CheckExact(n.ptr())) taken_.add(n);
    }
}

py::object UniqueNames::existing() const {
    if (order_ == NameOrder::InputsFirst) return inputs_ + generated_;
    return generated_ + inputs_;
}

py::object UniqueNames::make(py::object proposed) {
    using namespace QV_FILE_NS;
    py::object unique;
    if (fast_ && PyUnicode_CheckExact(proposed.ptr()) && !taken_.contains(proposed))
        unique = proposed;
    else
        unique = c_.g("FrameKit").attr("get_unique_column_name")(proposed, existing());
    generated_.append(unique);
    if (fast_ && !plain_name(unique.ptr())) fast_ = false;
    if (fast_ && PyUnicode_CheckExact(unique.ptr())) taken_.add(unique);
    return unique;
}

py::dict function_object(Call &c, py::handle function_name, py::list parameters) {
    py::dict json;
    json[c.g("JSON_FUNCTION_NAME_TOKEN")] = function_name;
    json[c.g("JSON_TYPE_TOKEN")] = c.g("JSON_TYPE_FUNCTION_VALUE");
    json[c.g("JSON_PARAMETER_TOKEN")] = parameters;
    return json;
}

void store_outputs(py::handle self, py::handle names, py::handle dtypes, py::handle json_objects) {
    self.attr("new_column_names_") = names;
    self.attr("new_column_dtypes_") = dtypes;
    self.attr("new_column_as_json_objects_") = json_objects;
}

py::object computed_result(Call &c, py::handle columns, py::handle X) {
    return c.self().attr("safe_computed_columns")(columns, X, c.arg("return_new_cols_only"));
}

py::object namestr(Call &c) {
    py::handle obj = c.arg("obj"), ns = c.arg("namespace");
    py::list keys;
    for (py::handle k : ns)
        if (py::object(ns[k]).is(obj)) keys.append(k);
    return std::move(keys);
}

}  // namespace engine
}  // namespace forge_core
