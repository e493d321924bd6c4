// The scan of numpy_whatis over a column's unique values. Typed arrays are
// read from their buffer; object arrays slot by slot, with plain str values
// tested natively when isint/isfloat are the module's own.
#include "whatis_scan.hpp"

#include <cmath>
#include <cstring>
#include <memory>

#include "qv/arrays.hpp"
#include "qv/compat_cpython.hpp"
#include "text_numbers.hpp"

namespace array_kit::whatis {

const char *const kWordText[kWordCount] = {"missing",   "char_str",    "date_str",      "date_datetime",
                                           "int_str",   "float_str",   "float_num",     "float_int_num",
                                           "int_num",   "boolean",     "Unknown"};

namespace { namespace QV_FILE_NS {

// What an attribute lookup on an instance of `tp` finds under `name` in the
// class namespaces before running any descriptor: the first entry along the
// MRO, or nullptr. Borrowed: the type's namespace keeps it. Raises nothing,
// as the lookup it mirrors.
PyObject *class_attribute(PyTypeObject *tp, PyObject *name) {
    PyObject *mro = tp->tp_mro;
    if (!mro) return nullptr;
    for (Py_ssize_t i = 0, n = PyTuple_GET_SIZE(mro); i < n; ++i) {
        PyObject *dict = qv::compat::type_dict(reinterpret_cast<PyTypeObject *>(PyTuple_GET_ITEM(mro, i)));
        if (!dict) {
            PyErr_Clear();
            continue;
        }
        PyObject *found = PyDict_GetItemWithError(dict, name);
        Py_DECREF(dict);
        if (found) return found;
        if (PyErr_Occurred()) {
            PyErr_Clear();
            return nullptr;
        }
    }
    return nullptr;
}

// The instance's __class__ is its type whenever the type inherits object's
// own __class__ descriptor; isinstance answers then depend on the type alone.
// The interned name and object's descriptor live as long as the process, on
// purpose.
bool answers_by_type(PyTypeObject *tp) {
    static PyObject *name = PyUnicode_InternFromString("__class__");
    static PyObject *object_class = class_attribute(&PyBaseObject_Type, name);
    return class_attribute(tp, name) == object_class;
}

bool type_text_contains(PyObject *value, const char *needle, bool lower) {
    py::str text = qv::str(reinterpret_cast<PyObject *>(Py_TYPE(value)));
    py::object t = lower ? py::object(text.attr("lower")()) : py::object(text);
    return qv::contains(t, py::str(needle));
}

bool whole(double x) { return std::isfinite(x) && std::floor(x) == x; }

// elt.is_integer() of a value that passed the float test.
bool float_is_integer(PyObject *value) {
    if (PyFloat_CheckExact(value) || Py_TYPE(value) == qv::numpy_scalar_types().float64) return whole(PyFloat_AS_DOUBLE(value));
    return qv::truthy(py::handle(value).attr("is_integer")());
}

// Characters that int(text) can accept in base 10; any other one makes it fail.
bool may_parse_int(PyObject *s) {
    int kind = PyUnicode_KIND(s);
    const void *data = PyUnicode_DATA(s);
    for (Py_ssize_t k = 0, n = PyUnicode_GET_LENGTH(s); k < n; ++k) {
        Py_UCS4 ch = PyUnicode_READ(kind, data, k);
        if (ch == '+' || ch == '-' || ch == '_' || Py_UNICODE_ISSPACE(ch) || Py_UNICODE_TODECIMAL(ch) >= 0) continue;
        return false;
    }
    return true;
}

// Characters that float(text) can accept (digits, signs, point, exponent,
// underscores, inf / infinity / nan in any case).
bool may_parse_float(PyObject *s) {
    static const char allowed[] = "+-._eEnNaAiIfFtTyY";
    int kind = PyUnicode_KIND(s);
    const void *data = PyUnicode_DATA(s);
    for (Py_ssize_t k = 0, n = PyUnicode_GET_LENGTH(s); k < n; ++k) {
        Py_UCS4 ch = PyUnicode_READ(kind, data, k);
        if (ch < 128 && ch != 0 && std::strchr(allowed, static_cast<int>(ch))) continue;
        if (Py_UNICODE_ISSPACE(ch) || Py_UNICODE_TODECIMAL(ch) >= 0) continue;
        return false;
    }
    return true;
}

// int(s) succeeds, for an exact str: ASCII texts by the grammar, others (and
// texts whose value needs the interpreter's limits) by its own conversion.
bool str_parses_int(PyObject *s) {
    if (PyUnicode_IS_ASCII(s)) {
        TextVerdict v = check_int_text(static_cast<const char *>(PyUnicode_DATA(s)),
                                       static_cast<size_t>(PyUnicode_GET_LENGTH(s)));
        if (v != TextVerdict::Defer) return v == TextVerdict::Accept;
    }
    if (!may_parse_int(s)) return false;
    return qv::conversion_succeeded(PyLong_FromUnicodeObject(s, 10), PyExc_ValueError);
}

// float(s) succeeds, for an exact str.
bool str_parses_float(PyObject *s) {
    if (PyUnicode_IS_ASCII(s)) {
        double ignored;
        TextVerdict v = parse_float_text(static_cast<const char *>(PyUnicode_DATA(s)),
                                         static_cast<size_t>(PyUnicode_GET_LENGTH(s)), &ignored);
        if (v != TextVerdict::Defer) return v == TextVerdict::Accept;
    }
    if (!may_parse_float(s)) return false;
    return qv::conversion_succeeded(PyFloat_FromString(s), PyExc_ValueError, PyExc_TypeError);
}

bool str_has_dot(PyObject *s) {
    Py_ssize_t pos = PyUnicode_FindChar(s, '.', 0, PyUnicode_GET_LENGTH(s), 1);
    if (pos == -2) qv::throw_current();
    return pos >= 0;
}

// Row counts added up as `d[word] += xx_xounts[i]` would: natively for an
// int64 count array (the sums then become numpy scalars of its type), by
// Python addition otherwise.
class WeightedCounts {
public:
    WeightedCounts(py::handle counts, py::handle missing_rows, py::ssize_t n) : counts_(counts) {
        std::int64_t start = py::cast<std::int64_t>(missing_rows);
        for (int w = 0; w < kWordCount; ++w) start_[w] = w == kMissing ? start : 0;
        if (qv::is_exact_ndarray(counts)) {
            py::array a = py::reinterpret_borrow<py::array>(counts);
            py::dtype dt = a.dtype();
            bool native_order = qv::native_byte_order(dt);
            if (a.ndim() == 1 && a.shape(0) >= n && dt.kind() == 'i' && dt.itemsize() == 8 && native_order) {
                data_ = static_cast<const char *>(a.data());
                stride_ = a.strides(0);
                scalar_type_ = dt.attr("type");
            }
        }
        if (!data_) {
            for (int w = 0; w < kWordCount; ++w) generic_[w] = py::int_(start_[w]);
        }
    }

    void add(int word, py::ssize_t i) {
        if (data_) {
            std::int64_t v;
            std::memcpy(&v, data_ + i * stride_, sizeof v);
            sums_[word] += v;
            touched_[word] = true;
            return;
        }
        py::object item = counts_[py::int_(i)];
        PyObject *r = PyNumber_InPlaceAdd(generic_[word].ptr(), item.ptr());
        if (!r) qv::throw_current();
        generic_[word] = py::reinterpret_steal<py::object>(r);
    }

    py::object result(int word) const {
        if (!data_) return generic_[word];
        if (!touched_[word]) return py::int_(start_[word]);
        return scalar_type_(py::int_(start_[word] + sums_[word]));
    }

private:
    py::handle counts_;
    const char *data_ = nullptr;
    py::ssize_t stride_ = 0;
    py::object scalar_type_;
    std::int64_t start_[kWordCount] = {};
    std::int64_t sums_[kWordCount] = {};
    bool touched_[kWordCount] = {};
    py::object generic_[kWordCount];
};

class Scanner {
public:
    Scanner(const Call &c, py::handle XX, py::handle counts, py::handle markers, py::handle missing_rows,
            py::ssize_t n, int start_word)
        : c_(c), XX_(XX), markers_(markers), n_(n), oracle_(c), weighted_(counts, missing_rows, n) {
        r_.dtype_str = start_word;
        r_.counts[kMissing] = py::cast<std::int64_t>(missing_rows);
        isint_ = c.g("isint");
        isfloat_ = c.g("isfloat");
        native_isint_ = qv::is_bound_at_load(c, "isint", isint_);
        native_isfloat_ = qv::is_bound_at_load(c, "isfloat", isfloat_);
    }

    ScanResult run() {
        if (n_ > 0 && !scan_typed()) scan_objects(0);
        for (int w = 0; w < kWordCount; ++w) r_.weighted[w] = weighted_.result(w);
        return std::move(r_);
    }

private:
    // Buffers of a single scalar type: the type tests of the first value hold
    // for all of them, and only the whole-number test looks at each value.
    bool scan_typed() {
        if (!qv::is_exact_ndarray(XX_)) return false;
        py::array a = py::reinterpret_borrow<py::array>(XX_);
        if (a.ndim() != 1) return false;
        py::dtype dt = a.dtype();
        char kind = dt.kind();
        bool native_order = qv::native_byte_order(dt);
        bool f8 = kind == 'f' && dt.itemsize() == 8 && native_order;
        if (!f8 && kind != 'i' && kind != 'u' && kind != 'b') return false;
        py::object first = XX_[py::int_(0)];
        TypeTests t = oracle_.tests(first.ptr());
        if (t.text) return false;
        const char *data = static_cast<const char *>(a.data());
        py::ssize_t stride = a.strides(0);
        for (py::ssize_t i = 0; i < n_; ++i) {
            bool is_whole = false;
            if (t.is_float) {
                if (!f8) {  // a float scalar over another buffer: ask each value
                    scan_objects(i);
                    return true;
                }
                double x;
                std::memcpy(&x, data + i * stride, sizeof x);
                is_whole = whole(x);
            }
            apply_tests(t, is_whole);
            count(i);
        }
        return true;
    }

    void scan_objects(py::ssize_t from) {
        bool object_slots = is_plain_object_array(XX_) && py::reinterpret_borrow<py::array>(XX_).ndim() == 1;
        std::unique_ptr<qv::ArrayView> view;
        if (object_slots) view = std::make_unique<qv::ArrayView>(XX_);
        for (py::ssize_t i = from; i < n_; ++i) {
            py::object held;
            PyObject *elt;
            if (object_slots) {
                elt = view->obj1(i);
                held = py::reinterpret_borrow<py::object>(elt);  // the scan may run Python code
            } else {
                held = XX_[py::int_(i)];
                elt = held.ptr();
            }
            TypeTests t = oracle_.tests(elt);
            if (t.text) {
                if (text_value(i, elt)) return;
            } else {
                apply_tests(t, t.is_float && float_is_integer(elt));
            }
            count(i);
        }
    }

    void apply_tests(const TypeTests &t, bool is_whole) {
        if (t.is_float) {
            if (is_whole) {
                found_ = kFloatIntNum;
                if (r_.dtype_str != kFloatNum) r_.dtype_str = kFloatIntNum;
            } else {
                found_ = r_.dtype_str = kFloatNum;
            }
            found_nonmissing_ = true;
        }
        if (t.is_int) found_ = r_.dtype_str = kIntNum, found_nonmissing_ = true;
        if (t.is_bool) found_ = r_.dtype_str = kBoolean, found_nonmissing_ = true;
        if (t.is_date) found_ = r_.dtype_str = kDateDatetime, found_nonmissing_ = true;
    }

    void count(py::ssize_t i) {
        r_.counts[found_] += 1;
        weighted_.add(found_, i);
    }

    // A text value; true when it is a newly discovered marker (the scan ends).
    bool text_value(py::ssize_t i, PyObject *elt) {
        bool exact = PyUnicode_CheckExact(elt);
        if (found_nonmissing_ && is_marker_like(elt, exact)) {
            // a tuple or set cannot take the marker: it is reported all the same
            if (PyList_Check(markers_.ptr())) markers_.attr("append")(py::handle(elt));
            r_.weird_new_missing.append(py::handle(elt));
            return true;
        }
        r_.dtype_str = found_ = kCharStr;
        if (int_text(elt, exact)) {
            r_.dtype_str = found_ = kIntStr;
            first_number_text(i);
            r_.found_int_str = found_nonmissing_ = true;
        }
        if (float_text(elt, exact)) {
            r_.dtype_str = found_ = kFloatStr;
            first_number_text(i);
            r_.found_float_str = found_nonmissing_ = true;
        }
        if (r_.dtype_str == kCharStr) {
            found_string_ = true;
            if ((r_.found_int_str || r_.found_float_str) && !qv::contains(r_.start_missing_strings, elt))
                r_.start_missing_strings.append(py::handle(elt));
        }
        return false;
    }

    // The char texts met before the first number text become the strings
    // that may stand for missing values.
    void first_number_text(py::ssize_t i) {
        if (r_.found_int_str || r_.found_float_str || !found_string_) return;
        py::object head = py::reinterpret_steal<py::object>(PySlice_New(py::int_(0).ptr(), py::int_(i).ptr(), nullptr));
        if (!head) qv::throw_current();
        r_.start_missing_strings = XX_[head].attr("tolist")();
    }

    // The empty text, or one character that is neither a letter nor a digit.
    bool is_marker_like(PyObject *elt, bool exact) {
        if (exact) {
            Py_ssize_t n = PyUnicode_GET_LENGTH(elt);
            return n == 0 || (n == 1 && !Py_UNICODE_ISALNUM(PyUnicode_READ_CHAR(elt, 0)));
        }
        py::handle h(elt);
        if (qv::eq(h, py::str(""))) return true;
        return py::len(h) == 1 && !qv::truthy(h.attr("isalnum")());
    }

    // isint(elt) and "." not in elt
    bool int_text(PyObject *elt, bool exact) {
        if (exact && native_isint_) return !str_has_dot(elt) && str_parses_int(elt);
        if (!qv::truthy(isint_(py::handle(elt)))) return false;
        return !has_dot(elt, exact);
    }

    // isfloat(elt) and "." in elt
    bool float_text(PyObject *elt, bool exact) {
        if (exact && native_isfloat_) return str_has_dot(elt) && str_parses_float(elt);
        if (!qv::truthy(isfloat_(py::handle(elt)))) return false;
        return has_dot(elt, exact);
    }

    static bool has_dot(PyObject *elt, bool exact) {
        return exact ? str_has_dot(elt) : qv::contains(elt, py::str("."));
    }

    const Call &c_;
    py::handle XX_;
    py::handle markers_;
    py::ssize_t n_;
    TypeOracle oracle_;
    WeightedCounts weighted_;
    ScanResult r_;
    int found_ = kMissing;  // word of the last value (dtype_str_found)
    bool found_nonmissing_ = false;
    bool found_string_ = false;
    py::object isint_, isfloat_;
    bool native_isint_ = false, native_isfloat_ = false;
};

}}  // namespace

void TypeOracle::load() {
    string_types_ = c_.g("six").attr("string_types");
    float_ = c_.g("float");
    int_ = c_.g("int");
    py::object np = c_.g("np");
    np_integer_ = np.attr("integer");
    np_bool_ = np.attr("bool_");
    integral_ = c_.g("numbers").attr("Integral");
    date_ = c_.g("datetime").attr("date");
    timestamp_ = c_.g("pd").attr("Timestamp");
    loaded_ = true;
}

TypeTests TypeOracle::compute(PyObject *value) {
    using namespace QV_FILE_NS;
    if (!loaded_) load();
    py::handle v(value);
    TypeTests t;
    t.text = qv::is_instance(v, string_types_);
    if (t.text) return t;
    t.is_float = qv::is_instance(v, float_);
    t.is_int = reinterpret_cast<PyObject *>(Py_TYPE(value)) == int_.ptr() || qv::is_instance(v, np_integer_) ||
               qv::is_instance(v, integral_);
    t.is_bool = type_text_contains(value, "bool", false) || qv::is_instance(v, np_bool_);
    t.is_date = type_text_contains(value, "date", true) || type_text_contains(value, "time", true) ||
                qv::is_instance(v, date_) || qv::is_instance(v, timestamp_);
    return t;
}

TypeTests TypeOracle::tests(PyObject *value) {
    using namespace QV_FILE_NS;
    PyTypeObject *tp = Py_TYPE(value);
    for (auto &entry : cache_)
        if (entry.first == tp) return entry.second;
    TypeTests t = compute(value);
    if (answers_by_type(tp)) cache_.emplace_back(tp, t);
    return t;
}

ScanResult scan(const Call &c, py::handle XX, py::handle counts, py::handle markers, py::handle missing_rows,
                int start_word) {
                    using namespace QV_FILE_NS;
    Scanner s(c, XX, counts, markers, missing_rows, rows_of(XX), start_word);
    return s.run();
}

}  // namespace array_kit::whatis
