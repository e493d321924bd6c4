// numpy_compute_missing_indicator's fast paths: its marker loop answered by
// one pass over the column where that provably gives what the loop gives,
// and the element list of its all-False mask.
#include <algorithm>

#include "area_calls.hpp"
#include "missing_scan.hpp"
#include "qv/arrays.hpp"
#include "qv/dtypes.hpp"

namespace array_kit {

namespace { namespace QV_FILE_NS {

using missing_scan::MarkerBits;

// The loop converts a numeric column with the module's np.asarray and tests
// nulls with its pd.isnull: the numeric scan stands in for both.
const qv::BoundNames kNumericScanNames{"np.asarray", "pd.isnull"};

// Codes of a one-dimensional numeric column; false for dtypes the loop does
// not see as plain float, int or bool objects (float16 is left to it too).
template <class Code>
bool scan_numeric(const MarkerBits &markers, const py::array &a, Code *codes) {
    const py::dtype dt = a.dtype();
    if (a.ndim() != 1 || !qv::native_byte_order(dt)) return false;
    const char *data = static_cast<const char *>(a.data());
    const py::ssize_t n = a.shape(0), stride = a.strides(0);
    auto run = [&](auto tag) {
        missing_scan::scan_numbers<decltype(tag)>(markers, data, n, stride, codes);
        return true;
    };
    const char kind = dt.kind();
    const py::ssize_t size = dt.itemsize();
    if (kind == 'b') return run(bool{});
    return qv::visit_number_dtype(kind, size, run);
}

template <class Code>
std::optional<FoundMarkers> find_markers(const Call &c, const MarkerBits &markers, const py::object &column,
                                         bool stop) {
    qv::ArrayView view(column);
    const py::array &a = view.array();
    std::vector<Code> codes(static_cast<size_t>(view.size()));
    bool scanned;
    if (qv::dtype_kind(a) == 'O') {
        if (view.ndim() == 1) {
            scanned = missing_scan::scan_objects(markers, static_cast<const char *>(a.data()), view.size(),
                                                 a.strides(0), codes.data());
        } else {
            scanned = true;
            Code *out = codes.data();
            view.for_each_ptr([&](char *p) {
                uint64_t bits = 0;
                scanned = scanned && markers.match(object_slot(p), bits);
                *out++ = static_cast<Code>(bits);
            });
        }
    } else {
        scanned = kNumericScanNames.intact(c) && scan_numeric(markers, a, codes.data());
    }
    if (!scanned) return std::nullopt;

    Code present = 0;
    for (Code code : codes) present |= code;
    std::vector<py::ssize_t> shape;
    for (py::ssize_t d = 0; d < view.ndim(); ++d) shape.push_back(view.shape(static_cast<size_t>(d)));
    FoundMarkers found;
    for (size_t k = 0; k < markers.size(); ++k) {
        if (!((present >> k) & 1)) continue;
        py::array_t<bool> mask(shape);
        bool *dst = mask.mutable_data();
        for (size_t i = 0; i < codes.size(); ++i) dst[i] = (codes[i] >> k) & 1;
        found.markers.append(markers.marker(k));
        found.masks.append(std::move(mask));
        if (stop) break;
    }
    return found;
}

}}  // namespace

py::list list_of_elements(py::handle mask) {
    if (qv::is_exact_ndarray(mask) && qv::dtype_kind(mask) == 'b') {
        const py::array a = py::reinterpret_borrow<py::array>(mask);
        const py::ssize_t n = a.size();
        const char *data = static_cast<const char *>(a.data());
        if (a.ndim() == 1 && n > 0 && (a.flags() & py::array::c_style) &&
            std::all_of(data, data + n, [](char b) { return b == 0; })) {
            // numpy gives its one False scalar for every False element
            PyObject *element = PySequence_GetItem(mask.ptr(), 0);
            if (!element) qv::throw_current();
            const py::object owned = py::reinterpret_steal<py::object>(element);
            PyObject *list = PyList_New(n);
            if (!list) qv::throw_current();
            for (py::ssize_t i = 0; i < n; ++i) {
                Py_INCREF(element);
                PyList_SET_ITEM(list, i, element);
            }
            return py::reinterpret_steal<py::list>(list);
        }
    }
    return py::list(py::reinterpret_borrow<py::object>(mask));
}

std::optional<FoundMarkers> find_markers_in_one_pass(const Call &c, py::handle X, py::handle missing_values_list,
                                                     py::handle stop_at_one_missing_value_flag) {
                                                         using namespace QV_FILE_NS;
    const std::optional<bool> stop = qv::plain_truth(stop_at_one_missing_value_flag);
    if (!stop || !qv::is_exact_ndarray(X)) return std::nullopt;
    MarkerBits markers;
    if (!markers.build(missing_values_list.ptr()) || markers.size() == 0) return std::nullopt;
    // What the loop flattens for each marker; for an ndarray, the same array each time.
    py::object column = flatten_column(c, X, py::bool_(true));
    if (!qv::is_exact_ndarray(column)) return std::nullopt;
    if (markers.size() <= 8) return find_markers<uint8_t>(c, markers, column, *stop);
    return find_markers<uint64_t>(c, markers, column, *stop);
}

}  // namespace array_kit
