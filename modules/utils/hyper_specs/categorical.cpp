// CategoricalParameter: categories kept with the default last, encoded as
// positions, outliers coded after them.
#include <cmath>

#include "hyper_specs.hpp"
#include "qv/bound_at_load.hpp"

namespace hyper_specs {
namespace { namespace QV_FILE_NS {

py::list list_copy(py::handle seq) {
    PyObject *copy = PySequence_List(seq.ptr());
    if (!copy) qv::throw_current();
    return py::reinterpret_steal<py::list>(copy);
}

py::object init(Call &c) {
    py::handle self = c.self();
    c.super_attr("__init__")(c.arg("name"));
    self.attr("name") = c.arg("name");
    self.attr("type") = reinterpret_cast<PyObject *>(&PyLong_Type);
    self.attr("vmin") = py::none();
    self.attr("vmax") = py::none();
    self.attr("list") = py::list();
    self.attr("outliers") = py::list();
    self.attr("default") = c.arg("default");
    self.attr("extend")(c.arg("values"));
    return py::none();
}

py::object get_as_values_list(Call &c) { return list_copy(c.self().attr("list")); }

// The categories other than the default in ascending order.
py::list sorted_without(py::handle categories, py::handle def) {
    py::list ordered = list_copy(categories);
    if (PyList_Sort(ordered.ptr()) < 0) qv::throw_current();
    py::list out;
    for (py::handle e : ordered)
        if (compare_true(e, def, Py_NE)) out.append(e);
    return out;
}

// When the categories do not order, they stay in their previous order so
// none is lost; only the default moves last. A category whose comparison with
// the default fails cannot be shown to be the default and stays.
py::list unordered_without(py::handle categories, py::handle def) {
    py::list out;
    for (py::handle e : list_copy(categories)) {
        bool same = false;
        try {
            same = qv::eq(e, def);
        } catch (py::error_already_set &err) {
            if (!qv::is_exception_family(err.value())) throw;
        }
        if (!same) out.append(e);
    }
    return out;
}

py::object keep_sorted(Call &c) {
    py::handle self = c.self();
    py::object def = self.attr("default");
    py::object categories = self.attr("list");
    if (def.is_none() || py::len(categories) == 0) return py::none();
    py::list ordered;
    try {
        ordered = sorted_without(categories, def);
    } catch (py::error_already_set &e) {
        if (!qv::is_exception_family(e.value())) throw;
        c.g("logger").attr("warning")("handled exception ", py::arg("exc_info") = e.value());
        ordered = unordered_without(categories, def);
    }
    ordered.append(def);
    self.attr("list") = ordered;
    self.attr("vmax") = py::int_(py::len(ordered) - 1);
    return py::none();
}

py::object add(Call &c) {
    py::handle self = c.self(), value = c.arg("value");
    if (compare_true(value, py::str(""), Py_EQ)) return py::none();
    py::object categories = self.attr("list");
    if (qv::contains(categories, value)) return py::none();
    categories.attr("append")(value);
    if (self.attr("vmin").is_none()) {
        self.attr("vmin") = py::int_(0);
        self.attr("vmax") = py::int_(0);
    } else {
        py::object vmax = self.attr("vmax");
        self.attr("vmax") = vmax + py::int_(1);
    }
    self.attr("keep_sorted")();
    return py::none();
}

// self.<name> is still this class's method as loaded: no instance attribute,
// subclass override or rebound class attribute stands in its place.
bool own_method(const Call &c, py::handle self, const char *name, const char *dotted) {
    py::object bound = self.attr(name);
    return PyMethod_Check(bound.ptr()) && PyMethod_GET_SELF(bound.ptr()) == self.ptr() &&
           qv::is_bound_at_load(c, dotted, PyMethod_GET_FUNCTION(bound.ptr()));
}

// Containers whose iteration runs no code of the caller's.
bool plain_container(py::handle values) {
    PyObject *o = values.ptr();
    return PyList_CheckExact(o) || PyTuple_CheckExact(o) || PyUnicode_CheckExact(o) || PyDict_CheckExact(o) ||
           PySet_CheckExact(o) || PyFrozenSet_CheckExact(o) || PyRange_Check(o);
}

// Values whose hash agrees with == and whose == is transitive across them,
// so that set membership answers what list membership answers. Python's exact
// int, bool and non-NaN float compare exactly by value; numpy's float64,
// int64 and bool scalars hash as the Python number of their value and compare
// by value too, but only after numpy converts both sides to one type, which
// NumberMix checks is exact for the numbers met together.
enum class Family { None, Number, Text, Other };

// What numpy converts to when it compares its scalars: a Python int beside a
// float64 to float64 (rounding past 2**53, overflowing past its range) and
// beside a bool to int64 (overflowing past its range); an int64 beside any
// float to float64. Exact while every converted value fits. An int64 beside
// a Python int of any size compares by value.
class NumberMix {
public:
    static constexpr long long kExactInDouble = 1LL << 53;

    void python_int(PyObject *o) {
        int overflow = 0;
        long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
        if (v == -1 && PyErr_Occurred()) qv::throw_current();
        py_int_past_int64_ |= overflow != 0;
        py_int_past_double_ |= overflow != 0 || v > kExactInDouble || v < -kExactInDouble;
    }
    void python_float() { any_float_ = true; }
    void numpy_float64() { np_float64_ = any_float_ = true; }
    void numpy_int64(PyObject *o) {
        np_int64_ = true;
        py::object v = py::reinterpret_steal<py::object>(PyNumber_Index(o));
        if (!v) qv::throw_current();
        long long x = PyLong_AsLongLong(v.ptr());
        if (x == -1 && PyErr_Occurred()) qv::throw_current();
        np_int64_past_double_ |= x > kExactInDouble || x < -kExactInDouble;
    }
    void numpy_bool() { np_bool_ = true; }

    bool exact() const {
        if (np_float64_ && (py_int_past_double_ || np_int64_past_double_)) return false;
        if (np_int64_ && any_float_ && np_int64_past_double_) return false;
        return !(np_bool_ && py_int_past_int64_);
    }

private:
    bool any_float_ = false, np_float64_ = false, np_int64_ = false, np_bool_ = false;
    bool py_int_past_int64_ = false, py_int_past_double_ = false, np_int64_past_double_ = false;
};

// The family of one value, its number noted in `mix`. Exact types only: a
// subclass may compare or hash otherwise. NaN is left out: it equals nothing
// but itself, which a list finds by identity and a sort does not order.
Family family_of(PyObject *o, NumberMix &mix) {
    if (o == Py_None) return Family::None;
    if (PyUnicode_CheckExact(o)) return Family::Text;
    if (PyBool_Check(o)) return Family::Number;
    if (PyLong_CheckExact(o)) return mix.python_int(o), Family::Number;
    if (PyFloat_CheckExact(o)) {
        if (std::isnan(PyFloat_AS_DOUBLE(o))) return Family::Other;
        return mix.python_float(), Family::Number;
    }
    const qv::NumpyScalarTypes &np = qv::numpy_scalar_types();
    PyTypeObject *t = Py_TYPE(o);
    if (t == np.float64) {  // a float subclass: its value is a C double
        if (std::isnan(PyFloat_AS_DOUBLE(o))) return Family::Other;
        return mix.numpy_float64(), Family::Number;
    }
    if (t == np.int64) return mix.numpy_int64(o), Family::Number;
    if (t == np.bool_) return mix.numpy_bool(), Family::Number;
    return Family::Other;
}

bool is_empty_text(PyObject *o) { return PyUnicode_CheckExact(o) && PyUnicode_GET_LENGTH(o) == 0; }

// extend() without an add() per element. The same as the general path when:
// every value is of one hashable family above, its numbers an exact mix (so
// membership by a set is membership by the list, and no comparison raises);
// with a default set, all values and the default are numbers or all texts
// (the sort and the != default filter never raise, and the order is total,
// so one stable sort of the list with the new categories appended gives the
// order that a sort after each append gives);
// vmax is None or an int while vmin is set (the increments never raise).
// The list held before gets the first new category appended in place, as
// the first add() does before keep_sorted() replaces it; the final
// keep_sorted() is extend's own. Declines before any write.
bool extend_hashed(const Call &c, py::handle self, py::handle values) {
    if (!plain_container(values)) return false;
    if (!own_method(c, self, "add", "CategoricalParameter.add") ||
        !own_method(c, self, "keep_sorted", "CategoricalParameter.keep_sorted"))
        return false;
    py::object categories = self.attr("list"), def = self.attr("default");
    py::object vmin = self.attr("vmin"), vmax = self.attr("vmax");
    if (!PyList_CheckExact(categories.ptr())) return false;
    if (!vmin.is_none() && !PyLong_CheckExact(vmax.ptr())) return false;
    py::list items = list_copy(values);

    const bool sorted = !def.is_none();
    NumberMix mix;
    Family common = sorted ? family_of(def.ptr(), mix) : Family::Other;
    auto admissible = [&](PyObject *o) {
        Family f = family_of(o, mix);
        if (f == Family::Other) return false;
        if (!sorted) return true;
        return f == common && f != Family::None;
    };
    if (sorted && common == Family::None) return false;
    for (py::handle e : categories)
        if (!admissible(e.ptr())) return false;
    for (py::handle e : items)
        if (!is_empty_text(e.ptr()) && !admissible(e.ptr())) return false;
    if (!mix.exact()) return false;

    py::set members;
    for (py::handle e : categories)
        if (PySet_Add(members.ptr(), e.ptr()) < 0) qv::throw_current();
    py::list added;
    for (py::handle e : items) {
        if (is_empty_text(e.ptr())) continue;
        int seen = PySet_Contains(members.ptr(), e.ptr());
        if (seen < 0) qv::throw_current();
        if (seen) continue;
        if (PyList_Append(added.ptr(), e.ptr()) < 0 || PySet_Add(members.ptr(), e.ptr()) < 0) qv::throw_current();
        // the first add() put the default in the list through keep_sorted()
        if (sorted && PyList_GET_SIZE(added.ptr()) == 1 && PySet_Add(members.ptr(), def.ptr()) < 0)
            qv::throw_current();
    }

    const py::ssize_t count = PyList_GET_SIZE(added.ptr());
    if (count > 0) {
        if (PyList_Append(categories.ptr(), PyList_GET_ITEM(added.ptr(), 0)) < 0) qv::throw_current();
        py::list rest = py::reinterpret_steal<py::list>(PyList_GetSlice(added.ptr(), 1, count));
        if (!rest) qv::throw_current();
        if (sorted) {
            py::list grown = list_copy(categories);
            const py::ssize_t end = PyList_GET_SIZE(grown.ptr());
            if (PyList_SetSlice(grown.ptr(), end, end, rest.ptr()) < 0) qv::throw_current();
            self.attr("list") = grown;
        } else {
            for (py::handle e : rest)
                if (PyList_Append(categories.ptr(), e.ptr()) < 0) qv::throw_current();
        }
        if (vmin.is_none()) {
            self.attr("vmin") = py::int_(0);
            self.attr("vmax") = py::int_(count - 1);
        } else {
            self.attr("vmax") = vmax + py::int_(count);
        }
    }
    self.attr("keep_sorted")();
    return true;
}

// Elements one by one; what cannot be iterated (or fails on the way) becomes
// a single category, after the elements already added.
py::object extend(Call &c) {
    py::handle self = c.self(), values = c.arg("value_or_iterable");
    if (extend_hashed(c, self, values)) return py::none();
    try {
        py::object it = py::reinterpret_steal<py::object>(PyObject_GetIter(values.ptr()));
        if (!it) qv::throw_current();
        while (PyObject *item = PyIter_Next(it.ptr())) self.attr("add")(py::reinterpret_steal<py::object>(item));
        if (PyErr_Occurred()) qv::throw_current();
    } catch (py::error_already_set &e) {
        if (!qv::is_exception_family(e.value())) throw;
        self.attr("add")(values);
    }
    self.attr("keep_sorted")();
    return py::none();
}

py::object repr(Call &c) {
    py::object base = c.super_attr("__repr__")();
    return py::str(qv::to_std(base) + " # " + qv::to_std(qv::str(c.self().attr("list"))));
}

py::object get_min_max_default_tuple(Call &c) {
    py::handle self = c.self();
    py::object vmax = self.attr("vmax");
    return py::make_tuple(self.attr("vmin"), vmax, vmax);
}

py::object surround(Call &c) {
    py::handle self = c.self(), value = c.arg("value");
    py::object outliers = self.attr("outliers");
    if (!qv::contains(self.attr("list"), value) && !qv::contains(outliers, value)) outliers.attr("append")(value);
    return py::none();
}

py::object encode(Call &c) {
    py::handle self = c.self(), value = c.arg("value");
    py::object categories = self.attr("list");
    if (qv::contains(categories, value)) return categories.attr("index")(value);
    return py::int_(py::len(categories)) + self.attr("outliers").attr("index")(value);
}

}}  // namespace

void build_categorical_parameter(qv::Module &mod) {
    using namespace QV_FILE_NS;
    py::object none = py::none();
    mod.cls("CategoricalParameter", {mod.get("Parameter")})
        .method("__init__", {"self", qv::arg("name", none), qv::arg("values", none), qv::arg("default", none)}, init)
        .method("get_as_values_list", {"self", qv::arg("size", none)}, get_as_values_list)
        .method("keep_sorted", {"self"}, keep_sorted)
        .method("add", {"self", "value"}, add)
        .method("extend", {"self", qv::arg("value_or_iterable", none)}, extend)
        .method("__repr__", {"self"}, repr)
        .method("get_min_max_default_tuple", {"self"}, get_min_max_default_tuple)
        .method("surround", {"self", "value"}, surround)
        .method("encode", {"self", "value"}, encode)
        .finish();
}

}  // namespace hyper_specs
