// Membership masks against reference collections, and value replacement.
#include <algorithm>
#include <memory>
#include <optional>

#include "membership_scan.hpp"
#include "qv/arrays.hpp"

namespace array_kit {

namespace { namespace QV_FILE_NS {

// PySet_New copies every item of the iterable into a new set; a null result means Python raised,
// for example on an unhashable item, and that error is rethrown as a C++ exception.
py::object new_set(py::handle iterable) {
    PyObject *s = PySet_New(iterable.ptr());
    if (!s) qv::throw_current();
    return py::reinterpret_steal<py::object>(s);
}

bool set_contains(PyObject *set, PyObject *item) {
    Py_INCREF(item);  // the lookup may run arbitrary __eq__ code
    int r = PySequence_Contains(set, item);  // retries an unhashable set entry as a frozenset
    Py_DECREF(item);
    if (r < 0) qv::throw_current();
    return r != 0;
}

}}  // namespace

// Splits the references into null_matches_, which is whether any reference is null, and members_,
// the set of the non-null ones. Example: the list [None, "a", 1] gives null_matches_ true and the
// members {"a", 1}, while [nan] alone gives null_matches_ true and leaves members_ unset.
ReferenceTest::ReferenceTest(const Call &c, py::handle refs) {
    PyObject *o = refs.ptr();
    // pd.isnull answers a single False for these collections.
    if (PyTuple_CheckExact(o) || PyAnySet_CheckExact(o)) {
        set_members(refs);
        return;
    }
    if (PyList_CheckExact(o)) {
        const Py_ssize_t n = PyList_GET_SIZE(o);
        // pd.isnull of a list of plain scalars is decided one item at a time,
        // with no nested sequence that numpy's array conversion could descend into.
        bool plain = true;
        for (Py_ssize_t i = 0; i < n && plain; ++i) plain = qv::is_plain_scalar(PyList_GET_ITEM(o, i));
        if (plain) {
            py::list non_null;
            for (Py_ssize_t i = 0; i < n; ++i) {
                py::handle item = PyList_GET_ITEM(o, i);
                if (qv::is_null_scalar(item))
                    null_matches_ = true;
                else
                    non_null.append(item);
            }
            // With no nulls the whole list becomes the set; with nulls, only the non-null items
            // do; when every item is null, members_ is never set.
            if (!null_matches_)
                set_members(refs);
            else if (PyList_GET_SIZE(non_null.ptr()) > 0)
                set_members(non_null);
            return;
        }
    }

    // For every other kind of references, pd.isnull decides; if it flags nothing, the references
    // become the members unchanged.
    py::object mask = c.g("pd").attr("isnull")(refs);
    if (!qv::truthy(c.g("np").attr("any")(mask))) {
        set_members(refs);
        return;
    }
    null_matches_ = true;
    py::object non_null;
    // Position-wise filtering needs a list (subclasses count here) and a one-dimensional boolean
    // mask with one flag per reference, so that flag i describes item i.
    bool by_position = PyList_Check(o) && qv::is_ndarray(mask) && qv::dtype_kind(mask) == 'b' &&
                       py::reinterpret_borrow<py::array>(mask).ndim() == 1 &&
                       py::reinterpret_borrow<py::array>(mask).shape(0) == static_cast<py::ssize_t>(py::len(refs));
    if (by_position) {
        // The references themselves: numpy's array conversion would turn
        // mixed markers such as ["?", -1, nan] into texts.
        qv::ArrayView flags(mask);
        py::list kept;
        for (py::ssize_t i = 0; i < flags.size(); ++i)
            if (!flags.val1<bool>(i)) kept.append(qv::getitem(refs, py::int_(i)));
        non_null = kept;
    } else {
        // Otherwise the kept values are taken from numpy's conversion of the references, so they
        // may differ in type from the originals.
        py::object values = c.g("np").attr("asarray")(refs);
        py::object keep = py::reinterpret_steal<py::object>(PyNumber_Invert(mask.ptr()));
        if (!keep) qv::throw_current();
        non_null = py::list(qv::getitem(values, keep));
    }
    // When every reference was null, members_ stays unset and only the null test applies.
    if (py::len(non_null) > 0) set_members(non_null);
}

// plain_members_ is decided from the new set, not the source, so duplicates are counted once; it
// stays true only when every member is a plain scalar, which later lets MembershipScan answer
// entries without running Python code.
void ReferenceTest::set_members(py::handle iterable) {
    using namespace QV_FILE_NS;
    members_ = new_set(iterable);
    plain_members_ = true;
    for (py::handle member : members_)
        if (!qv::is_plain_scalar(member.ptr())) plain_members_ = false;
}

// Only plain member sets are prepared for native answers. sort_number may clear by_value_ through
// its reference argument. Text members are recorded only while each text seen so far is ready;
// after the first one that is not, later texts are skipped and few_texts_ becomes false. The
// cache, 2^cache_bits zeroed slots (32768 for 15 bits), is allocated only when the texts are not
// few.
MembershipScan::MembershipScan(PyObject *members, bool null_matches, bool plain_members, int cache_bits)
    : members_(members), null_matches_(null_matches), plain_members_(plain_members), cache_bits_(cache_bits) {
    if (!plain_members || !members) return;
    by_value_ = true;
    bool ready = true;
    for (py::handle m : py::reinterpret_borrow<py::object>(members)) {
        PyObject *o = m.ptr();
        if (sort_number(o, numbers_, nan_members_, by_value_)) continue;
        if (PyUnicode_CheckExact(o)) {
            ready = ready && qv::compat::unicode_ready(o);
            if (!ready) continue;
            texts_.push_back({py::reinterpret_borrow<py::object>(o), PyUnicode_DATA(o), PyUnicode_GET_LENGTH(o),
                              static_cast<int>(PyUnicode_KIND(o))});
            text_lengths_.add(PyUnicode_GET_LENGTH(o));
        }
    }
    // The numeric members are kept in ascending order.
    std::sort(numbers_.begin(), numbers_.end());
    few_texts_ = ready && texts_.size() <= kFewTexts;
    if (!few_texts_) cache_.assign(size_t(1) << cache_bits, 0);
}

// PySet_Contains is used directly, with no extra reference on the entry; a negative result is a
// Python error and is rethrown.
bool MembershipScan::lookup(PyObject *entry) {
    if (!members_) return false;
    int r = PySet_Contains(members_, entry);
    if (r < 0) qv::throw_current();
    return r != 0;
}

// Slow path for entries the native answers do not cover. The null test comes before any member
// lookup, as in the steps it stands for; without members only that null test can match.
bool MembershipScan::other(PyObject *entry) {
    using namespace QV_FILE_NS;
    // The entry may be a borrowed array slot, which the code run below may replace.
    const py::object held = py::reinterpret_borrow<py::object>(entry);
    if (null_matches_ && qv::is_null_scalar(entry)) return true;
    if (!members_) return false;
    // Comparisons may now run Python code that changes what the addresses hold.
    if (cached_) {
        std::fill(cache_.begin(), cache_.end(), 0);
        cached_ = false;
    }
    return set_contains(members_, entry);
}

namespace { namespace QV_FILE_NS {

// Object arrays pass through without a copy; anything else is converted by np.asarray with
// dtype=object.
py::array as_object_array(const Call &c, py::handle l) {
    if (qv::is_object_array(l)) return py::reinterpret_borrow<py::array>(l);
    return c.g("np").attr("asarray")(l, py::arg("dtype") = builtin_type(PyBaseObject_Type));
}

// A boolean array of the shape of `objects` with test(entry) per entry.
template <class Test>
py::array mask_of(const py::array &objects, Test &&test) {
    // The output has the input's shape and is filled with one bool per entry. One-dimensional
    // input is walked by index with prefetching; other shapes write dst sequentially in the order
    // for_each_ptr visits the entries.
    qv::ArrayView view(objects);
    std::vector<py::ssize_t> shape;
    for (py::ssize_t a = 0; a < view.ndim(); ++a) shape.push_back(view.shape(static_cast<size_t>(a)));
    py::array_t<bool> out(shape);
    bool *dst = out.mutable_data();
    if (view.ndim() == 1) {
        const py::ssize_t n = view.shape(0);
        constexpr py::ssize_t kAhead = 16;  // the entries are scattered objects: fetch them early
        for (py::ssize_t i = 0; i < n; ++i) {
            // The bound check keeps the prefetch from reading a slot past the end; 16 entries
            // ahead hides the fetch of each scattered object.
            if (i + kAhead < n) __builtin_prefetch(view.obj1(i + kAhead));
            dst[i] = test(object_slot(view.ptr1(i)));
        }
    } else {
        view.for_each_ptr([&](char *p) { *dst++ = test(object_slot(p)); });
    }
    return out;
}

// Plain membership only: null_matches is false, so null entries match only if a null object is
// itself a member of the set.
py::array set_mask(const py::array &objects, const py::object &members, bool plain_members) {
    MembershipScan scan(members.ptr(), false, plain_members);
    return mask_of(objects, [&scan](PyObject *x) { return scan(x); });
}

// Uses Python's | operator, so it combines arrays elementwise as well as plain bools; a failure is
// rethrown.
py::object or_masks(py::handle a, py::handle b) {
    PyObject *r = PyNumber_Or(a.ptr(), b.ptr());
    if (!r) qv::throw_current();
    return py::reinterpret_steal<py::object>(r);
}

// Fast path for an exact, C-contiguous boolean ndarray: its bytes are scanned directly and the
// scan stops at the first nonzero byte, so an empty array gives false. Any other mask goes to
// np.any.
bool any_true(const Call &c, py::handle mask) {
    if (qv::is_exact_ndarray(mask) && qv::dtype_kind(mask) == 'b') {
        py::array a = py::reinterpret_borrow<py::array>(mask);
        if (a.flags() & py::array::c_style) {
            const char *data = static_cast<const char *>(a.data());
            for (py::ssize_t i = 0; i < a.size(); ++i)
                if (data[i]) return true;
            return false;
        }
    }
    return qv::truthy(c.g("np").attr("any")(mask));
}

// Fancy-indexes X with list(range(limit)) to pick the first rows for the debug log.
py::object first_rows(const Call &c, py::handle X, py::handle limit) {
    py::object rows = py::list(c.g("range")(limit));
    return qv::getitem(X, rows);
}

// At most 50 rows are logged, fewer when X has fewer rows.
py::object row_limit(py::handle X) {
    py::object rows = qv::getitem(X.attr("shape"), py::int_(0));
    return qv::builtin("min")(rows, py::int_(50));
}

}}  // namespace

// Plain scalars are answered natively; anything else uses the truth of pd.isnull's result.
bool isnull_truth(const Call &c, py::handle obj) {
    PyObject *o = obj.ptr();
    if (qv::is_plain_scalar(o)) return qv::is_null_scalar(obj);
    return qv::truthy(c.g("pd").attr("isnull")(obj));
}

// The names numpy_isin's algorithm calls through the module (itself for the
// passes that stand in for it, then the flattening and the indicator).
const qv::BoundNames kIsinNames{"numpy_isin", "numpy_flatten_column", "numpy_remove_second_dim", "indicator_mask"};

// Four cases. If the references hold only nulls, the answer is the null mask. If they hold nulls
// and members, it is the null mask OR the membership mask. If they hold members only, it is the
// membership mask from set_mask, or from the module's indicator_mask when that name has been
// rebound. native_indicator is true when there are no members or indicator_mask is still the
// function bound at load; fused also requires an object array, so entries can be read as objects.
py::object isin_mask(const Call &c, py::handle X, py::handle refs, bool debug) {
    using namespace QV_FILE_NS;
    py::object limit, start_time;
    if (debug) {
        limit = row_limit(X);
        qv::log_debug(c, [&] {
            return py::str("Starting numpy_isin(): Starting\n X column: ") + qv::str(first_rows(c, X, limit)) +
                   py::str("\n");
        });
        // Timing is taken only in debug mode, so start_time stays empty otherwise.
        start_time = now(c);
    }
    py::object l_X = flatten_column_now(c, X);
    ReferenceTest r(c, refs);

    py::object result;
    py::object indicator;
    if (r.members()) indicator = c.g("indicator_mask");
    const bool native_indicator = !indicator || qv::is_bound_at_load(c, "indicator_mask", indicator);
    const bool fused = native_indicator && qv::is_object_array(l_X);
    if (r.null_matches() && !r.members()) {
        if (fused)
            result = mask_of(py::reinterpret_borrow<py::array>(l_X), [](PyObject *x) {
                // pandas' test of another object may run its code, which may replace the slot.
                return qv::is_plain_scalar(x) ? qv::is_null_scalar(x)
                                              : qv::is_null_scalar(py::reinterpret_borrow<py::object>(x));
            });
        else
            result = c.g("pd").attr("isnull")(l_X);
    } else if (r.null_matches()) {
        if (debug) {
            qv::log_debug(c, [&] { return first_rows(c, l_X, limit); });
            qv::log_debug(c, [&] { return r.members(); });
        }
        // The steps test every entry for null before any member lookup, so a
        // cell by cell answer stands for them only while no entry runs code.
        bool plain = fused && r.plain_members();
        // plain_answer returns a negative value for an entry it cannot decide natively. From then
        // on the callback stops asking and returns false, and the partial mask is discarded and
        // recomputed below. Example: if the third entry gives -1, every later entry becomes false
        // and the branch below rebuilds the whole mask.
        if (plain) {
            MembershipScan scan(r.members().ptr(), true, true);
            result = mask_of(py::reinterpret_borrow<py::array>(l_X), [&scan, &plain](PyObject *x) {
                const int answer = plain ? scan.plain_answer(x) : 0;
                plain = plain && answer >= 0;
                return answer > 0;
            });
        }
        if (!plain) {
            py::object nan_cond = c.g("pd").attr("isnull")(l_X);
            py::object non_nan_cond;
            if (native_indicator)
                non_nan_cond = set_mask(as_object_array(c, l_X), r.members(), r.plain_members());
            else
                non_nan_cond = indicator(r.members(), l_X);
            result = or_masks(nan_cond, non_nan_cond);
        }
    } else if (native_indicator) {
        result = set_mask(as_object_array(c, l_X), r.members(), r.plain_members());
    } else {
        result = indicator(r.members(), l_X);
    }

    if (debug) {
        py::object end_time = now(c);
        qv::log_debug(c, [&] {
            return py::str("Ending numpy_isin(): Ending, elapsed time (s)") + qv::str(end_time - start_time);
        });
    }
    return result;
}

py::object numpy_isin(Call &c) {
    return isin_mask(c, c.arg("X"), c.arg("values_reference_list"), qv::truthy(c.arg("debug")));
}

// If the module's numpy_isin is still the function bound at load, the native body runs directly;
// if it has been rebound, the replacement is called, so the rebinding takes effect.
py::object isin_now(const Call &c, py::handle X, py::handle refs) {
    py::object isin = c.g("numpy_isin");
    if (qv::is_bound_at_load(c, "numpy_isin", isin)) return isin_mask(c, X, refs, false);
    return isin(X, refs);
}


// A reference_set of None raises TypeError only when the first entry is tested, so an empty l
// returns an empty mask without raising.
py::object indicator_mask(Call &c) {
    using namespace QV_FILE_NS;
    py::handle reference_set = c.arg("reference_set");
    qv::check_argument_type(reference_set, "reference_set", &PySet_Type);
    py::array objects = as_object_array(c, c.arg("l"));
    if (reference_set.is_none()) {
        return mask_of(objects, [](PyObject *) -> bool {
            qv::raise(PyExc_TypeError, "'NoneType' object is not iterable");
        });
    }
    py::object members = py::reinterpret_borrow<py::object>(reference_set);
    bool plain = true;
    for (py::handle m : members) plain = plain && qv::is_plain_scalar(m.ptr());
    return set_mask(objects, members, plain);
}

namespace { namespace QV_FILE_NS {

// The loop itself: numpy_isin once per marker, in list order, up to the stop.
void find_markers_one_by_one(const Call &c, py::handle X, py::handle markers, py::handle stop_flag, bool debug,
                             py::list &masks, py::list &found) {
    // Each marker is tested alone as the one-item list [marker]. A marker and its mask are
    // recorded only when some entry matches, and the stop flag is consulted only after such a hit.
    if (debug) {
        py::object limit = row_limit(X);
        qv::log_debug(c, [&] {
            return py::str("numpy_compute_missing_indicator(): Column: ") + qv::str(first_rows(c, X, limit)) +
                   py::str("\n\n");
        });
    }
    for (py::handle marker : markers) {
        py::object started;
        if (debug) {
            started = now(c);
            qv::log_debug(c, [&] {
                return py::str("\n\nnumpy_compute_missing_indicator():Checking for missing_value=") + qv::str(marker);
            });
        }
        py::list one;
        one.append(marker);
        py::object mask = isin_now(c, X, one);
        const bool present = any_true(c, mask);
        if (present) {
            found.append(marker);
            masks.append(mask);
            if (qv::truthy(stop_flag)) break;
        }
        if (debug) {
            qv::log_debug(c, [&] {
                return py::str("numpy_compute_missing_indicator():missing_value=") + qv::str(marker) +
                       py::str(" found: ") + py::str(present ? "True" : "False") +
                       py::str("\nelapsed_time: numpy_isin_elapsed_end(s): ") + qv::str(now(c) - started);
            });
        }
    }
}

}}  // namespace

// Returns the OR of the found masks, the masks themselves and the found markers, in marker order.
// The one-pass search runs only outside debug mode and while every name it stands in for is still
// bound as loaded; if it gives nothing, the loop over markers runs instead.
py::tuple missing_indicator(const Call &c, py::handle X, py::handle markers, py::handle stop_flag, bool debug) {
    using namespace QV_FILE_NS;
    py::list masks, found;
    // The debug records time each marker's own scan.
    std::optional<FoundMarkers> one_pass;
    if (!debug && kIsinNames.intact(c)) one_pass = find_markers_in_one_pass(c, X, markers, stop_flag);
    if (one_pass) {
        masks = std::move(one_pass->masks);
        found = std::move(one_pass->markers);
    } else {
        find_markers_one_by_one(c, X, markers, stop_flag, debug, masks, found);
    }
    py::object cumulative;
    if (py::len(masks) > 0) {
        cumulative = masks[0];
        for (size_t k = 1; k < py::len(masks); ++k) cumulative = or_masks(cumulative, masks[k]);
        return py::make_tuple(cumulative, masks, found);
    }
    // No marker found: an all-False bool array with one entry per row of X, its elements as the
    // mask list, and an empty list of found markers.
    py::object rows = qv::getitem(X.attr("shape"), py::int_(0));
    cumulative = c.g("np").attr("zeros")(py::make_tuple(rows), py::arg("dtype") = builtin_type(PyBool_Type));
    py::list falses = list_of_elements(cumulative);
    return py::make_tuple(cumulative, falses, py::list());
}

py::object numpy_compute_missing_indicator(Call &c) {
    return missing_indicator(c, c.arg("X"), c.arg("missing_values_list"), c.arg("stop_at_one_missing_value_flag"),
                             qv::truthy(c.arg("debug")));
}

namespace { namespace QV_FILE_NS {

// astype returns a new object array, so X itself is left unchanged, and np.putmask then writes the
// filling value into that copy in place.
py::object putmask(const Call &c, py::handle X, py::handle mask, py::handle filling_value) {
    py::object Y = X.attr("astype")(builtin_type(PyBaseObject_Type));
    c.g("np").attr("putmask")(Y, mask, filling_value);
    return Y;
}

}}  // namespace

py::object numpy_putmask(Call &c) {
    using namespace QV_FILE_NS;
    return putmask(c, c.arg("X"), c.arg("replace_values_mask"), c.arg("filling_value"));
}

namespace { namespace QV_FILE_NS {

// numpy_replace_values over a two-dimensional object array in one pass,
// when that provably gives what the column-by-column steps give: a
// plain filling value (putmask stores the object itself), a plain
// invert_flag (the column steps ask its truth once per column) and plain
// references and entries, so that no Python code runs. nullopt otherwise, and
// also when reading the references fails: the column steps then raise the
// error where they meet it. It stands in for numpy_putmask and numpy_isin.
const qv::BoundNames kReplaceInOnePassNames{{"numpy_putmask"}, {&kIsinNames}};

std::optional<py::object> replace_in_one_pass(const Call &c, py::handle X, py::handle filling_value, py::handle refs,
                                              bool per_column, py::handle invert_flag) {
    // Every guard that fails returns nullopt, and the column-by-column steps run instead.
    if (!qv::is_plain_scalar(filling_value.ptr()) || !qv::is_object_array(X)) return std::nullopt;
    const std::optional<bool> plain_invert = qv::plain_truth(invert_flag);
    if (!plain_invert) return std::nullopt;
    const bool invert = *plain_invert;
    py::array a = py::reinterpret_borrow<py::array>(X);
    if (a.ndim() != 2 || a.shape(0) == 0 || a.shape(1) == 0) return std::nullopt;
    const py::ssize_t rows = a.shape(0), columns = a.shape(1);

    std::vector<std::unique_ptr<ReferenceTest>> tests;
    try {
        const py::ssize_t n_tests = per_column ? columns : 1;
        for (py::ssize_t j = 0; j < n_tests; ++j) {
            py::object column_refs =
                per_column ? qv::getitem(refs, py::int_(j)) : py::reinterpret_borrow<py::object>(refs);
            tests.push_back(std::make_unique<ReferenceTest>(c, column_refs));
            // One column with members that are not plain is enough to abandon the whole pass.
            if (!tests.back()->plain_members()) return std::nullopt;
        }
    } catch (py::error_already_set &) {
        // A failure while reading the references is not raised here; the column steps meet it
        // again and raise it there.
        return std::nullopt;
    }
    // One shared scan sees the texts of every column.
    const int cache_bits = tests.size() == 1 ? 15 : tests.size() <= 32 ? 11 : 7;
    std::vector<std::unique_ptr<MembershipScan>> scans;
    for (const auto &t : tests)
        scans.push_back(std::make_unique<MembershipScan>(t->members().ptr(), t->null_matches(), true, cache_bits));

    // C order, as the column steps' np.empty makes it; numpy reads a slot left
    // empty as None should we give up midway.
    py::array Y(py::dtype("O"), std::vector<py::ssize_t>{rows, columns});
    qv::ArrayView in(a), out(Y);
    const py::ssize_t in_row = a.strides(0), out_row = Y.strides(0);
    PyObject *fill = filling_value.ptr();
    // Blocks of rows, column by column inside a block: a column-major input
    // is then read in its memory order and the row-major output stays cached.
    // Each column's piece is first answered into locals, which no store into
    // the arrays can alias, then stored.
    constexpr py::ssize_t kBlock = 64;
    constexpr py::ssize_t kAhead = 8;  // the entries are scattered objects: fetch them early
    PyObject *stored[kBlock];
    for (py::ssize_t i0 = 0; i0 < rows; i0 += kBlock) {
        const py::ssize_t count = std::min(kBlock, rows - i0);
        for (py::ssize_t j = 0; j < columns; ++j) {
            MembershipScan &scan = *scans[per_column ? j : 0];
            const char *src = in.ptr2(i0, j);
            for (py::ssize_t k = 0; k < count; ++k) {
                if (k + kAhead < count) __builtin_prefetch(qv::ArrayView::object_at(src + (k + kAhead) * in_row));
                PyObject *entry = object_slot(src + k * in_row);
                const int found = scan.plain_answer(entry);
                // A negative answer means Python code would have to run: Y is dropped and the
                // column steps redo the whole array.
                if (found < 0) return std::nullopt;
                // The fill is stored when the match differs from invert. Example: with invert
                // true, an entry that is not a member (found 0) gets the fill.
                stored[k] = (found != 0) != invert ? fill : entry;
            }
            char *dst = out.ptr2(i0, j);
            for (py::ssize_t k = 0; k < count; ++k) qv::store_object(dst + k * out_row, stored[k]);
        }
    }
    return py::object(std::move(Y));
}

}}  // namespace

// Replaces, column by column, the entries found (or, with invert_flag, not found) in the
// references by filling_value. A list at refs[0] means one reference list per column.
py::object numpy_replace_values(Call &c) {
    using namespace QV_FILE_NS;
    py::handle X = c.arg("X"), filling_value = c.arg("filling_value"), refs = c.arg("reference_values_list");
    py::handle invert_flag = c.arg("invert_flag");
    // None or empty references return X itself, not a copy.
    if (refs.is_none() || !qv::truthy(refs)) return py::reinterpret_borrow<py::object>(X);
    const bool per_column = PyList_Check(qv::getitem(refs, py::int_(0)).ptr());

    py::object rows = qv::getitem(X.attr("shape"), py::int_(0));
    const bool one_dim = qv::eq(X.attr("ndim"), py::int_(1));
    py::object n_columns = one_dim ? py::object(py::int_(1)) : qv::getitem(X.attr("shape"), py::int_(1));
    py::object put = c.g("numpy_putmask");
    const bool native_putmask = qv::is_bound_at_load(c, "numpy_putmask", put);
    // The one-pass path is tried only for arrays that are not one-dimensional, and only while
    // numpy_putmask and the isin names are still bound as loaded.
    if (!one_dim && kReplaceInOnePassNames.intact(c)) {
        std::optional<py::object> replaced = replace_in_one_pass(c, X, filling_value, refs, per_column, invert_flag);
        if (replaced) return *replaced;
    }
    py::object Y;
    if (!one_dim)
        Y = c.g("np").attr("empty")(py::make_tuple(rows, n_columns),
                                    py::arg("dtype") = builtin_type(PyBaseObject_Type));
    py::object all_rows = qv::full_slice();

    const py::ssize_t n = py::cast<py::ssize_t>(n_columns);
    for (py::ssize_t j = 0; j < n; ++j) {
        py::object key = py::make_tuple(all_rows, py::int_(j));
        py::object column = one_dim ? py::reinterpret_borrow<py::object>(X) : qv::getitem(X, key);
        py::object column_refs = per_column ? qv::getitem(refs, py::int_(j)) : py::reinterpret_borrow<py::object>(refs);
        py::object mask = isin_now(c, column, column_refs);
        // The truth of invert_flag is asked again for each column.
        if (qv::truthy(invert_flag)) {
            mask = py::reinterpret_steal<py::object>(PyNumber_Invert(mask.ptr()));
            if (!mask) qv::throw_current();
        }
        py::object replaced = column;
        // A column with no match is stored unchanged: in the two-dimensional case its values are
        // copied into Y, and a one-dimensional X is returned as itself.
        if (any_true(c, mask))
            replaced = native_putmask ? putmask(c, column, mask, filling_value) : put(column, mask, filling_value);
        if (one_dim)
            Y = replaced;
        else if (PyObject_SetItem(Y.ptr(), key.ptr(), replaced.ptr()) < 0)
            qv::throw_current();
    }
    return Y;
}

}  // namespace array_kit
