// The module's four encoding functions: the unseen-value test, the encoder on
// numpy's sorting functions, the table encoder for object data and the
// dispatcher between the last two. Calls between them go through the
// module's globals, read at each call.
#include "qv/compat_estimators.hpp"
#include "rapid_level_mapper.hpp"

namespace rapid_level_mapper {

namespace { namespace QV_FILE_NS {

// Prefix shared by both encoders' ValueError; the str of the unseen values follows it.
constexpr const char *kUnseen = "y contains previously unseen labels: ";

// Compares the dtype with the builtin object type; numpy's dtype equality treats that comparison
// as the object dtype.
bool is_object_dtype(py::handle values) { return qv::eq(values.attr("dtype"), qv::builtin("object")); }

py::object new_set(py::handle iterable) {
    PyObject *s = PySet_New(iterable.ptr());
    if (!s) qv::throw_current();
    return py::reinterpret_steal<py::object>(s);
}

// Computes values_set - uniques_set through the number protocol and turns it into a list, which
// follows the set's iteration order.
py::list difference_list(py::handle values_set, py::handle uniques_set) {
    PyObject *d = PyNumber_Subtract(values_set.ptr(), uniques_set.ptr());
    if (!d) qv::throw_current();
    return py::list(py::reinterpret_steal<py::object>(d));
}

// A mask of len(values) True entries, used when no entry is unseen, so no per-entry scan runs.
py::object all_true(const Call &c, py::handle values) {
    return c.g("np").attr("ones")(py::len(values), py::arg("dtype") = qv::builtin("bool"));
}

// The interpreter-level scan: each entry is tested with `in`, and the bools are handed to
// np.array.
py::object membership_array(const Call &c, py::handle values, py::handle uniques_set) {
    py::list members;
    for (py::handle v : values) members.append(py::bool_(qv::contains(uniques_set, v)));
    return c.g("np").attr("array")(members);
}

py::object lookup_codes(const Call &c, py::handle values, py::handle table) {
    // The native pass answers when its inputs are covered; otherwise each table[v] runs here, and
    // an absent value raises the KeyError that fast_encode_python turns into ValueError.
    if (auto codes = lookup_codes_of_plain(c, values, table)) return *codes;
    py::list looked_up;
    for (py::handle v : values) looked_up.append(qv::getitem(table, v));
    return c.g("np").attr("array")(looked_up);
}

}}  // namespace

// {u: position} over the entries of `uniques`; a repeated entry keeps its last position.
py::dict positions_table(py::handle uniques) {
    py::dict table;
    Py_ssize_t position = 0;
    // Each entry takes its index, and a later duplicate overwrites the earlier one, so uniques
    // ['a', 'b', 'a'] give {'a': 2, 'b': 1}.
    for (py::handle u : uniques) {
        py::object code = py::reinterpret_steal<py::object>(PyLong_FromSsize_t(position++));
        if (!code || PyDict_SetItem(table.ptr(), u.ptr(), code.ptr()) < 0) qv::throw_current();
    }
    return table;
}

// Returns the list of values absent from uniques, or, with return_mask, that list and a per-entry
// validity mask. Object columns use Python sets; other dtypes use numpy's unique, setdiff1d and
// isin.
py::object original_encode_check_unknown(Call &c) {
    using namespace QV_FILE_NS;
    py::handle values = c.arg("values"), uniques = c.arg("uniques");
    const bool return_mask = qv::truthy(c.arg("return_mask"));
    if (is_object_dtype(values)) {
        py::object uniques_set = new_set(uniques);
        // The native pass gives the mask and set(values) together; when it declines, the route
        // below recomputes them with sets.
        if (auto known = membership_of_plain(c, values, uniques_set)) {
            // Every entry a member means set(values) - uniques_set is empty.
            py::list diff = known->all_members ? py::list() : difference_list(known->values_set, uniques_set);
            if (!return_mask) return std::move(diff);
            return py::make_tuple(diff, known->all_members ? all_true(c, values) : py::object(known->mask));
        }
        py::list diff = difference_list(new_set(values), uniques_set);
        if (!return_mask) return std::move(diff);
        // The per-entry scan runs only when some value is unseen.
        py::object valid_mask = py::len(diff) ? membership_array(c, values, uniques_set) : all_true(c, values);
        return py::make_tuple(diff, valid_mask);
    }
    py::object np = c.g("np");
    py::object unique_values = np.attr("unique")(values);
    // assume_unique holds for unique_values, and uniques is taken as already unique, so numpy
    // skips deduplication.
    py::list diff(np.attr("setdiff1d")(unique_values, uniques, py::arg("assume_unique") = true));
    if (!return_mask) return std::move(diff);
    py::object valid_mask = py::len(diff) ? np.attr("isin")(values, uniques) : all_true(c, values);
    return py::make_tuple(diff, valid_mask);
}

// Without uniques, this returns np.unique, with inverse codes when encoding. With uniques, codes
// come from searchsorted, so uniques must be sorted. Unseen values are rejected first only when
// check_unknown is true.
py::object original_encode_numpy(Call &c) {
    using namespace QV_FILE_NS;
    py::handle values = c.arg("values"), uniques = c.arg("uniques");
    const bool encode = qv::truthy(c.arg("encode"));
    py::object np = c.g("np");
    if (uniques.is_none()) {
        if (encode) return np.attr("unique")(values, py::arg("return_inverse") = true);
        return np.attr("unique")(values);
    }
    if (!encode) return py::reinterpret_borrow<py::object>(uniques);
    if (qv::truthy(c.arg("check_unknown"))) {
        // This is looked up through the module global at each call; a diff of ['z'] raises "y
        // contains previously unseen labels: ['z']".
        py::object diff = c.g("_original_encode_check_unknown")(values, uniques);
        if (qv::truthy(diff)) qv::raise(PyExc_ValueError, kUnseen + qv::to_std(qv::str(diff)));
    }
    // Each code is the value's insertion position in uniques; uniques ['a', 'c'] with values ['c',
    // 'a'] give [1, 0].
    py::object encoded = np.attr("searchsorted")(uniques, values);
    return py::make_tuple(uniques, encoded);
}

// Uniques default to the sorted set of values, kept in the column's dtype. Codes come from the
// given table, or from a positions table built over uniques.
py::object fast_encode_python(Call &c) {
    using namespace QV_FILE_NS;
    py::handle values = c.arg("values");
    py::object uniques = py::reinterpret_borrow<py::object>(c.arg("uniques"));
    if (uniques.is_none()) {
        py::object distinct = qv::builtin("sorted")(new_set(values));
        uniques = c.g("np").attr("array")(distinct, py::arg("dtype") = values.attr("dtype"));
    }
    if (!qv::truthy(c.arg("encode"))) return uniques;
    py::handle given = c.arg("table");
    // A None or empty table counts as absent, through truthiness.
    py::object table = qv::truthy(given) ? py::reinterpret_borrow<py::object>(given) : positions_table(uniques);
    try {
        return py::make_tuple(uniques, lookup_codes(c, values, table));
    } catch (py::error_already_set &e) {
        // Only a KeyError from a lookup becomes ValueError; its str is the quoted key, so
        // KeyError('z') yields "...labels: 'z'".
        if (!e.matches(PyExc_KeyError)) throw;
        qv::raise(PyExc_ValueError, kUnseen + qv::to_std(qv::str(e.value())));
    }
}

// Dispatches on dtype. Object columns go to the table encoder, which performs no unknown check;
// other columns go to the numpy encoder with check_unknown. A TypeError from the object route,
// such as sorting mixed str and int, is re-raised with a fixed message.
py::object fast_encode(Call &c) {
    using namespace QV_FILE_NS;
    py::handle values = c.arg("values"), uniques = c.arg("uniques"), encode = c.arg("encode");
    if (is_object_dtype(values)) {
        try {
            return c.g("_fast_encode_python")(values, uniques, encode, py::arg("table") = c.arg("table"));
        } catch (py::error_already_set &e) {
            if (!e.matches(PyExc_TypeError)) throw;
            qv::raise(PyExc_TypeError, "argument must be a string or number");
        }
    }
    return c.g("_original_encode_numpy")(values, uniques, encode, py::arg("check_unknown") = c.arg("check_unknown"));
}

}  // namespace rapid_level_mapper
