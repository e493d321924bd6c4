// Unique values after exclusion, and constant columns.
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "area_calls.hpp"
#include "fixed_text_kernel.hpp"
#include "markers.hpp"
#include "membership_scan.hpp"
#include "qv/arrays.hpp"
#include "qv/dtypes.hpp"

namespace array_kit {

namespace { namespace QV_FILE_NS {

// Looks np.unique up through the module's current np and passes the three flags positionally, as
// they were given.
py::object call_unique(const Call &c, py::handle values, py::handle return_index, py::handle return_inverse,
                       py::handle return_counts) {
    return c.g("np").attr("unique")(values, return_index, return_inverse, return_counts);
}

// Copies the vector into a new 1-D int64 array; an empty vector gives an empty array without a
// copy.
py::array intp_array(const std::vector<std::int64_t> &v) {
    py::array_t<std::int64_t> a(static_cast<py::ssize_t>(v.size()));
    if (!v.empty()) std::memcpy(a.mutable_data(), v.data(), v.size() * sizeof(std::int64_t));
    return a;
}

// np.unique of a 1-D text array when index, inverse or counts are asked for:
// numpy then sorts every row; equal texts are equal buffers, so hashing the
// rows and sorting only the distinct texts gives the same arrays. Without any
// of the three numpy hashes by itself, and other inputs are left to it.
std::optional<py::object> unique_fixed_texts(const Call &c, py::handle values, py::handle return_index,
                                             py::handle return_inverse, py::handle return_counts) {
    // If plain_truth cannot give any one flag's truth, the call is left to numpy.
    const std::optional<bool> index = qv::plain_truth(return_index), inverse = qv::plain_truth(return_inverse),
                              counts = qv::plain_truth(return_counts);
    if (!index || !inverse || !counts) return std::nullopt;
    const bool want_index = *index, want_inverse = *inverse, want_counts = *counts;
    if (!(want_index || want_inverse || want_counts)) return std::nullopt;
    if (!qv::is_exact_ndarray(values) || qv::dtype_kind(values) != 'U') return std::nullopt;
    if (!qv::bound_at_load(c, "np.unique")) return std::nullopt;
    py::array a = py::reinterpret_borrow<py::array>(values);
    py::dtype dt = a.dtype();
    bool native_order = qv::native_byte_order(dt);
    // Only 1-D, non-empty, native-order arrays with nonzero item size take this path. For example,
    // a <U5 array has itemsize 20 and is read as rows of 5 uint32 code points.
    if (a.ndim() != 1 || a.shape(0) == 0 || !native_order || dt.itemsize() == 0) return std::nullopt;

    fixed_text::Rows rows(static_cast<const char *>(a.data()), a.strides(0),
                          static_cast<std::size_t>(dt.itemsize()) / sizeof(std::uint32_t));
    // take(first) picks one row per distinct text, so first also serves as np.unique's index
    // result; the inverse is built only when it is requested.
    fixed_text::Groups g = fixed_text::group(rows, a.shape(0), want_inverse);
    py::array first = intp_array(g.first);
    // The tuple follows numpy's layout: the values first, then index, inverse and counts, each
    // only when asked for. Asking for inverse and counts alone gives three items.
    py::tuple result(1 + want_index + want_inverse + want_counts);
    py::ssize_t k = 0;
    result[k++] = a.attr("take")(first);
    if (want_index) result[k++] = first;
    if (want_inverse) result[k++] = intp_array(g.inverse);
    if (want_counts) result[k++] = intp_array(g.counts);
    return py::object(result);
}

// np.unique reports a text compared with another kind of value this way.
bool is_text_sort_error(py::handle exception) {
    // Matches on the message, and both substrings are required, as in "'<' not supported between
    // instances of 'float' and 'str'".
    py::str text = qv::str(exception);
    return qv::contains(text, py::str("not supported between instances of")) && qv::contains(text, py::str("'str'"));
}

// The exception as an except clause binds it, its traceback attached.
py::object bound_exception(const py::error_already_set &e) {
    // Attaches the stored traceback to the exception value so that later chaining and reports show
    // where np.unique failed. If attaching fails, the new Python error is raised instead.
    py::object value = e.value();
    if (e.trace() && !e.trace().is_none() && PyException_SetTraceback(value.ptr(), e.trace().ptr()) < 0)
        qv::throw_current();
    return value;
}

// Implicit chaining as inside `except: ...` handling `handled`: an error
// without a context, or whose context is only the exception the caller was
// handling, gets `handled` as its context.
void record_context(py::handle raised, py::handle handled) {
    // An exception that is re-raised unchanged gets no context, which keeps it from pointing at
    // itself.
    if (raised.is(handled)) return;
    PyObject *type, *outer, *trace;
    // PyErr_GetExcInfo hands out new references to the exception the caller is handling, and all
    // three are released below.
    PyErr_GetExcInfo(&type, &outer, &trace);
    PyObject *context = PyException_GetContext(raised.ptr());
    // PyException_SetContext steals a reference, so a fresh reference is released into it. An
    // error whose context is already something else keeps that context.
    if (!context || context == outer)
        PyException_SetContext(raised.ptr(), py::reinterpret_borrow<py::object>(handled).release().ptr());
    Py_XDECREF(context);
    Py_XDECREF(type);
    Py_XDECREF(outer);
    Py_XDECREF(trace);
}

}}  // namespace

// Runs np.unique on y after dropping members of the exclusion list. If numpy fails while comparing
// text with other values, the column is converted to text and tried again. Any other Exception
// goes to ZEM_raise_exception.
py::object unique_values(const Call &c, py::handle y, py::handle exclusion_list, py::handle return_index,
                         py::handle return_inverse, py::handle return_counts, py::handle fast_str_conversion_flag) {
                             using namespace QV_FILE_NS;
    py::object y_to_process = py::reinterpret_borrow<py::object>(y);
    // ~mask keeps the rows that are not in the list: y=[1,2,3] with exclusion [2] leaves [1,3].
    if (!exclusion_list.is_none() && qv::truthy(exclusion_list)) {
        py::object excluded = isin_now(c, y, exclusion_list);
        py::object included = py::reinterpret_steal<py::object>(PyNumber_Invert(excluded.ptr()));
        if (!included) qv::throw_current();
        y_to_process = qv::getitem(y, included);
    }
    py::object error;
    try {
        return call_unique(c, y_to_process, return_index, return_inverse, return_counts);
    } catch (py::error_already_set &e) {
        error = bound_exception(e);
        // Only what is_exception_family accepts is handled, as except Exception would; anything
        // else propagates as it came.
        if (!qv::is_exception_family(error)) throw;
    }
    // What follows runs as inside `except Exception as e:`: errors raised
    // here record `error` as their context.
    try {
        if (!is_text_sort_error(error)) {
            // A non-text error goes to ZEM_raise_exception with the trace flag on. If that call
            // returns, control reaches the UnboundLocalError at the end.
            py::object zem = c.g("ZEM_raise_exception");
            if (qv::is_bound_at_load(c, "ZEM_raise_exception", zem))
                zem_raise(c, py::none(), py::str("Exception"), error, py::bool_(true), py::bool_(true));
            zem(py::arg("exception_obj") = error, py::arg("exception_trace_flag") = true);
        } else {
            qv::log_warning(c, [&] { return qv::str(error) + py::str(", Converting to string column"); });
            // The element-wise conversion writes into its argument: never the caller's array.
            if (!qv::truthy(fast_str_conversion_flag) && y_to_process.is(y)) y_to_process = y.attr("copy")();
            py::object float2str = c.g("numpy_column_float2str");
            // The native column_float2str runs only while numpy_column_float2str is the loaded
            // function; otherwise the current binding is called with keyword arguments.
            if (qv::is_bound_at_load(c, "numpy_column_float2str", float2str))
                y_to_process = column_float2str(c, y_to_process, fast_str_conversion_flag);
            else
                y_to_process = float2str(py::arg("X") = y_to_process,
                                         py::arg("fast_conversion_flag") = fast_str_conversion_flag);
            // The converted texts may take the hashing path. Otherwise np.unique runs again, and a
            // second failure propagates.
            if (auto texts = unique_fixed_texts(c, y_to_process, return_index, return_inverse, return_counts))
                return *texts;
            return call_unique(c, y_to_process, return_index, return_inverse, return_counts);
        }
    } catch (py::error_already_set &raised) {
        // Every error raised during handling, including one from ZEM_raise_exception, is chained
        // to the original np.unique error before it propagates.
        record_context(raised.value(), error);
        throw;
    }
    // A replacement of ZEM_raise_exception returned: no result was ever bound.
    qv::raise(PyExc_UnboundLocalError,
              "cannot access local variable 'result' where it is not associated with a value");
}

// Reads the Python arguments by name and passes them on to unique_values.
py::object get_unique_values(Call &c) {
    return unique_values(c, c.arg("y"), c.arg("exclusion_list"), c.arg("return_index"), c.arg("return_inverse"),
                         c.arg("return_counts"), c.arg("fast_str_conversion_flag"));
}

namespace { namespace QV_FILE_NS {

// Whether a column holds exactly one distinct value once the references are
// excluded, decided in one pass where np.unique provably cannot fail (only
// texts, or only numbers, are kept); nullopt leaves it to get_unique_values.
// It stands in for get_unique_values, the np.unique behind it and numpy_isin.
const qv::BoundNames kConstantColumnNames{{"get_unique_values", "np.unique"}, {&kIsinNames}};

// One instance serves a whole call and is reused across columns, so the reference test is built at
// most once. operator() returns a verdict when one pass decides it, or nullopt to fall back.
class ConstantColumnTest {
public:
    ConstantColumnTest(const Call &c, py::handle references) : c_(c), references_(references) {
        // A None or falsy reference list means that nothing is excluded.
        excluding_ = !references.is_none() && qv::truthy(references);
    }

    std::optional<bool> operator()(py::handle column) {
        if (!qv::is_exact_ndarray(column)) return std::nullopt;
        py::array a = py::reinterpret_borrow<py::array>(column);
        // Columns that are not 1-D, and empty columns, are left to np.unique.
        if (a.ndim() != 1 || a.shape(0) == 0) return std::nullopt;
        const char kind = qv::dtype_kind(column);
        if (kind == 'O') return objects(a);
        if (kind == 'f' || kind == 'i' || kind == 'u' || kind == 'b') return numbers(a, kind);
        return std::nullopt;
    }

private:
    // None holds until the first kept entry, whose sort then fixes what every later kept entry
    // must be.
    enum class Sort { None, Text, Number, Other };

    static Sort sort_of(PyObject *o) {
        if (PyUnicode_CheckExact(o)) return Sort::Text;
        if (PyFloat_CheckExact(o) || PyLong_CheckExact(o) || PyBool_Check(o)) return Sort::Number;
        return Sort::Other;
    }

    // NaN never equals itself in Python, so in the object path a NaN beside any other kept number
    // marks the column as not constant.
    static bool is_nan_object(PyObject *o) { return PyFloat_CheckExact(o) && std::isnan(PyFloat_AS_DOUBLE(o)); }

    static bool same_number(PyObject *a, PyObject *b) {
        // Two exact floats compare as doubles without a Python call; other pairs use Python ==, so
        // 1 == 1.0 holds.
        if (PyFloat_CheckExact(a) && PyFloat_CheckExact(b)) return PyFloat_AS_DOUBLE(a) == PyFloat_AS_DOUBLE(b);
        return qv::eq(a, b);
    }

    // Built at first use, after the column's first entry, as numpy_isin does.
    const ReferenceTest *references() {
        if (!excluding_) return nullptr;
        // test_ is built on first need and kept for later columns.
        if (!test_) test_.emplace(c_, references_);
        return &*test_;
    }

    std::optional<bool> objects(const py::array &a) {
        qv::ArrayView view(a);
        const py::ssize_t n = view.shape(0);
        // numpy_isin would first flatten a column of one-row arrays.
        if (excluding_ && qv::is_ndarray(object_slot(view.ptr1(0)))) return std::nullopt;
        const ReferenceTest *refs = references();
        const bool skip_lookups = !refs || refs->plain_members();
        std::optional<MembershipScan> excluded;
        if (refs) excluded.emplace(refs->members().ptr(), refs->null_matches(), refs->plain_members());
        Sort sort = Sort::None;
        PyObject *first = nullptr;
        bool distinct = false;
        for (py::ssize_t i = 0; i < n; ++i) {
            PyObject *o = object_slot(view.ptr1(i));
            Sort s = sort_of(o);
            // Once two values differ, an entry of the same sort cannot change the answer.
            if (distinct && s == sort && skip_lookups) continue;
            if (excluded) {
                // Code of the entry or of a member would run: the steps decide, from the start.
                const int answer = excluded->plain_answer(o);
                // A positive answer drops the entry as excluded, and a negative one abandons the
                // one-pass verdict for the column.
                if (answer > 0) continue;
                if (answer < 0) return std::nullopt;
            }
            // Any other kind of value, such as None, a numpy scalar or a tuple, abandons the
            // verdict.
            if (s == Sort::Other) return std::nullopt;
            if (sort == Sort::None) {
                sort = s;
                first = o;
                continue;
            }
            // Texts mixed with numbers make np.unique fail, so such a column goes to the fallback.
            if (s != sort) return std::nullopt;
            if (distinct) continue;
            if (s == Sort::Text)
                distinct = !text_equal(first, o);
            else
                distinct = is_nan_object(first) || is_nan_object(o) || !same_number(first, o);
        }
        // A column whose entries were all excluded has no sort and is not constant. ["a","a"]
        // gives true and ["a","b"] gives false.
        return sort != Sort::None && !distinct;
    }

    // Reduces the excluded members to doubles. NaN members are skipped here because null_matches
    // decides NaN exclusion, and non-numeric members never equal a number.
    std::optional<bool> numbers(const py::array &a, char kind) {
        const ReferenceTest *refs = references();
        std::vector<double> excluded_values;
        bool exclude_nan = false;
        if (refs) {
            if (!refs->plain_members()) return std::nullopt;
            exclude_nan = refs->null_matches();
            if (refs->members()) {
                for (py::handle m : refs->members()) {
                    PyObject *o = m.ptr();
                    if (PyFloat_CheckExact(o)) {
                        if (!std::isnan(PyFloat_AS_DOUBLE(o))) excluded_values.push_back(PyFloat_AS_DOUBLE(o));
                    } else if (PyBool_Check(o)) {
                        excluded_values.push_back(o == Py_True ? 1.0 : 0.0);
                    } else if (PyLong_CheckExact(o)) {
                        int overflow = 0;
                        long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
                        // An int that overflows long long, or that no double holds exactly (for
                        // example 2**53+1), could not be compared exactly, so the column falls
                        // back.
                        if (overflow || !qv::exact_as_double(v)) return std::nullopt;
                        excluded_values.push_back(static_cast<double>(v));
                    }
                }
            }
        }
        const size_t size = static_cast<size_t>(a.itemsize());
        qv::ArrayView view(a);
        const py::ssize_t n = view.shape(0);
        bool any = false, distinct = false;
        double first = 0.0;
        for (py::ssize_t i = 0; i < n; ++i) {
            double v;
            if (!value_at(view.ptr1(i), kind, size, &v)) return std::nullopt;
            // NaN entries are dropped only when the references match nulls; other entries are
            // dropped when they equal a member, so members [0] drop every 0.
            if (std::isnan(v) ? exclude_nan : excluded(excluded_values, v)) continue;
            // Unlike the object path, NaN next to NaN counts as one value here.
            if (!any) {
                any = true;
                first = v;
            } else if (!(v == first || (std::isnan(v) && std::isnan(first)))) {
                distinct = true;  // np.unique counts every NaN of a float column as one value
            }
        }
        // A column with every entry excluded is not constant.
        return any && !distinct;
    }


    static bool excluded(const std::vector<double> &values, double v) {
        for (double e : values)
            if (e == v) return true;
        return false;
    }

    // The entry as a double, when that double compares as the Python value does.
    static bool value_at(const char *p, char kind, size_t size, double *out) {
        // Widths not listed here, and integers outside the exact double range, return false, which
        // sends the column to the fallback; float32 widens to double exactly.
        switch (kind) {
            case 'f':
                if (size == 8) return *out = qv::ArrayView::value_at<double>(p), true;
                if (size == 4) return *out = qv::ArrayView::value_at<float>(p), true;
                return false;
            case 'b':
                // Any nonzero byte reads as true.
                return *out = *p ? 1.0 : 0.0, true;
            case 'i': {
                long long v;
                if (size == 8) v = qv::ArrayView::value_at<int64_t>(p);
                else if (size == 4) v = qv::ArrayView::value_at<int32_t>(p);
                else if (size == 2) v = qv::ArrayView::value_at<int16_t>(p);
                else if (size == 1) v = qv::ArrayView::value_at<int8_t>(p);
                else return false;
                if (!qv::exact_as_double(v)) return false;
                return *out = static_cast<double>(v), true;
            }
            case 'u': {
                unsigned long long v;
                if (size == 8) v = qv::ArrayView::value_at<uint64_t>(p);
                else if (size == 4) v = qv::ArrayView::value_at<uint32_t>(p);
                else if (size == 2) v = qv::ArrayView::value_at<uint16_t>(p);
                else if (size == 1) v = qv::ArrayView::value_at<uint8_t>(p);
                else return false;
                if (!qv::exact_as_double(v)) return false;
                return *out = static_cast<double>(v), true;
            }
            default:
                return false;
        }
    }

    // Borrowed from the caller, so the test must not outlive the Call or the reference list.
    const Call &c_;
    py::handle references_;
    bool excluding_ = false;
    std::optional<ReferenceTest> test_;
};

}}  // namespace

// Lists the indices of columns that have exactly one distinct value after the references are
// excluded; with reverse_flag it lists the other columns instead.
py::object get_constant_column_indices_missingvalues(Call &c) {
    using namespace QV_FILE_NS;
    py::handle X = c.arg("X"), references = c.arg("missing_values_reference_list");
    py::handle reverse_flag = c.arg("reverse_flag");
    py::list constant;
    // A 1-D X counts as one column and is tested whole.
    const bool one_dim = qv::eq(X.attr("ndim"), py::int_(1));
    py::object n_columns = one_dim ? py::object(py::int_(1)) : qv::getitem(X.attr("shape"), py::int_(1));
    const py::ssize_t n = py::cast<py::ssize_t>(n_columns);
    py::object unique = c.g("get_unique_values");
    const bool native_unique = qv::is_bound_at_load(c, "get_unique_values", unique);
    // The one-pass test is used only while get_unique_values, np.unique and numpy_isin's names are
    // as loaded; a nullopt verdict still falls back for that column.
    const bool one_pass = kConstantColumnNames.intact(c);
    std::optional<ConstantColumnTest> fast;
    py::object all_rows = qv::full_slice();
    py::bool_ no(false), yes(true);
    for (py::ssize_t j = 0; j < n; ++j) {
        py::object column =
            n == 1 ? py::reinterpret_borrow<py::object>(X) : qv::getitem(X, py::make_tuple(all_rows, j));
        std::optional<bool> verdict;
        if (one_pass) {
            if (!fast) fast.emplace(c, references);
            verdict = (*fast)(column);
        }
        py::object values;
        if (!verdict)
            values = native_unique ? unique_values(c, column, references, no, no, no, yes)
                                   : unique(column, py::arg("exclusion_list") = references);
        // Exactly one unique value is required, so a column with every entry excluded is not
        // constant.
        bool is_constant = verdict ? *verdict : py::len(values) == 1;
        if (is_constant) constant.append(py::int_(j));
    }
    if (!qv::truthy(reverse_flag)) return constant;
    py::list others;
    for (py::ssize_t j = 0; j < n; ++j) {
        py::int_ index(j);
        // Builds the complement in index order; contains scans the list, so the cost grows with
        // the square of the column count.
        if (!qv::contains(constant, index)) others.append(index);
    }
    return others;
}

}  // namespace array_kit
