// Candidate spaces: the tuples of distinct columns a transform may take,
// counted and decoded by position without listing them.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "candidate_space.hpp"
#include "forge_core.hpp"

namespace forge_core {
namespace { namespace QV_FILE_NS {

// Docstring of _build_tree_desc; the entry tuples it lists are the (own, count, path, sizes) that
// build_tree_desc stores, with (0,) as the root's key.
const char *const kBuildTreeDoc =
    "\n"
    "        Tree is represented as a dictionary:\n"
    "            - key is a tuple representing a path as a sequence of children branches (0, 1,...)\n"
    "            - entry is a tuple representing:\n"
    "                - size of subset associated to branch (difference or intersection)\n"
    "                - current size of sub-search space corresponding to decisions associated to the current path\n"
    "                - sequence of associated colids subsets on the path\n"
    "                - sequence of associated subset size on the path after handling duplicates\n"
    "        :param arg_index:\n"
    "        :param union_colids_set:\n"
    "        :param current_tree:\n"
    "        :param current_node_id:\n"
    "        :return:\n"
    "        ";

// Docstring of _compute_cumul_left_tree_size; each entry is (index of the subtree's first
// candidate, candidates in the subtree).
const char *const kCumulTreeDoc =
    "\n"
    "        Cumul_tree is represented as a dictionary:\n"
    "            - key is a tuple representing a path as a sequence of children branches (0, 1,...)\n"
    "            - entry is a tuple representing:\n"
    "                - cumulative size of all left sub-trees\n"
    "                - cumulative size for current node\n"
    "        :param current_tree:\n"
    "        :param current_node_id:\n"
    "        :param current_tree_size:\n"
    "        :param current_cumul:\n"
    "        :return:\n"
    "        ";

// Body of both abstract methods; it returns None.
py::object abstract_body(Call &) { return py::none(); }

// ---- SingletonCandidateSpaceDescriptor ----

py::object singleton_init(Call &c) {
    c.self().attr("candidate") = c.arg("candidate");
    return py::none();
}

py::object singleton_get_size(Call &) { return py::int_(1); }

py::object singleton_get_candidate(Call &c) {
    // Only an index comparing equal to 0 returns the candidate; any other raises IndexError.
    if (qv::eq(c.arg("index"), py::int_(0))) return c.self().attr("candidate");
    qv::raise(PyExc_IndexError);
}

// ---- CandidatesSpaceDescriptor: the general steps on Python objects ----

py::object call(py::handle fn, py::handle arg) {
    // A null result carries a pending Python error, which is handed to qv::throw_current.
    PyObject *r = PyObject_CallOneArg(fn.ptr(), arg.ptr());
    if (!r) qv::throw_current();
    return py::reinterpret_steal<py::object>(r);
}

py::ssize_t length(py::handle h) {
    Py_ssize_t n = PyObject_Length(h.ptr());
    if (n < 0) qv::throw_current();
    return n;
}

// Node keys are tuples of child numbers: (0,) extended by 3 gives (0, 3).
py::tuple extended(py::handle node_id, py::handle child) {
    return py::reinterpret_steal<py::tuple>(qv::number_op(PyNumber_Add, node_id, py::make_tuple(child)).release());
}

// Maps each argument number to its allowed collection; add_dimension_spec fills it.
py::object descriptor_init(Call &c) {
    c.self().attr("matching_colids_by_arg") = py::dict();
    return py::none();
}

py::object add_dimension_spec(Call &c) {
    py::object by_arg = c.self().attr("matching_colids_by_arg");
    // Specs are keyed by the dict's size, so successive calls store under 0, 1, 2, and so on; the
    // third call's collection is argument 2.
    by_arg[py::int_(length(by_arg))] = c.arg("matching_colids");
    return py::none();
}

// Starts at argument 0 with no path and an empty tree; the node id is not used at that level.
py::object get_tree_desc(Call &c) {
    return c.self().attr("_build_tree_desc")(0, py::list(), py::dict(), py::none());
}

py::object build_tree_desc(Call &c) {
    py::handle self = c.self(), arg_index = c.arg("arg_index"), colids_on_path = c.arg("colids_on_path");
    py::object tree = py::reinterpret_borrow<py::object>(c.arg("current_tree"));
    py::handle parent = c.arg("current_node_id");
    py::object by_arg = self.attr("matching_colids_by_arg");
    py::object allowed = by_arg.attr("get")(arg_index);
    // No spec for this argument means the path is complete, and the tree comes back as it is.
    if (allowed.is_none()) return tree;
    py::object sorted = c.g("sorted"), to_set = c.g("set");
    // Argument 0 keeps its repeats: its length and sorted list count every element, and its root
    // (0,) has one level size.
    if (qv::eq(arg_index, py::int_(0))) {
        py::int_ n(length(allowed));
        py::list path;
        path.append(call(sorted, allowed));
        py::tuple root = py::make_tuple(0);
        tree[root] = py::make_tuple(n, n, path, py::make_tuple(n));
        return self.attr("_build_tree_desc")(1, path, tree, root);
    }
    py::object np = c.g("np");
    py::ssize_t k = py::cast<py::ssize_t>(arg_index);
    // The parent's level sizes: how many ids each earlier level still offers on this path.
    py::object level_sizes = tree[parent][py::int_(3)];
    py::list bits_per_arg;
    for (py::ssize_t j = 0; j < k; ++j) bits_per_arg.append(py::make_tuple(0, 1));
    py::object grid = np.attr("meshgrid")(*bits_per_arg);
    // The meshgrid rows are the 2^k inside/outside patterns, in the order pattern_bit reproduces
    // natively; for k = 2 they run (0,0), (0,1), (1,0), (1,1).
    py::object patterns = np.attr("array")(grid).attr("T").attr("reshape")(-1, k);
    py::ssize_t child = 0;
    for (py::handle pattern : patterns) {
        py::object region = call(to_set, allowed);
        py::object count = py::int_(1);
        py::list sizes;
        for (py::ssize_t j = 0; j < k; ++j) {
            py::object bit = pattern[py::int_(j)];
            // A bit of 1 puts this argument's id inside level j's region, taking one id from what
            // level j may still pick.
            py::object free_ids = qv::number_op(PyNumber_Subtract, level_sizes[py::int_(j)], bit);
            sizes.append(free_ids);
            // The bits are numpy integers, so count becomes a numpy integer here.
            count = qv::number_op(PyNumber_Multiply, count, free_ids);
            py::object level_set = call(to_set, colids_on_path[py::int_(j)]);
            region = qv::eq(bit, py::int_(1)) ? qv::number_op(PyNumber_And, region, level_set)
                                              : qv::number_op(PyNumber_Subtract, region, level_set);
        }
        py::int_ own(length(region));
        sizes.append(own);
        count = qv::number_op(PyNumber_Multiply, count, own);
        // Only combinations with candidates get a key, but child still advances, so key numbers
        // are pattern numbers and may skip values.
        if (qv::compare_true(count, py::int_(0), Py_GT)) {
            py::list path = py::reinterpret_steal<py::list>(PySequence_List(colids_on_path.ptr()));
            if (!path) qv::throw_current();
            path.append(call(sorted, region));
            py::tuple node = extended(parent, py::int_(child));
            tree[node] = py::make_tuple(own, count, path, py::tuple(sizes));
            // The recursion fills each child's subtree before the next pattern is tried, and
            // returns the tree it grew.
            tree = self.attr("_build_tree_desc")(k + 1, path, tree, node);
        }
        ++child;
    }
    return tree;
}

// Starts from the empty key (), one level above the root (0,), at offset 0.
py::object compute_cumul_left_tree_size(Call &c) {
    return c.self().attr("_compute_cumul_left_tree_size")(c.arg("tree"), py::tuple(), py::dict(), 0);
}

py::object compute_cumul_left_tree_size_at(Call &c) {
    py::handle self = c.self(), tree_desc = c.arg("tree_desc"), node = c.arg("current_node_id");
    py::object cumul_tree = py::reinterpret_borrow<py::object>(c.arg("current_cumul_tree"));
    py::handle current_cumul = c.arg("current_cumul");
    py::ssize_t arg_count = length(self.attr("matching_colids_by_arg"));
    py::ssize_t depth = length(node);
    // A full-length key is a leaf, recorded as (offset, its count) when the description holds it.
    if (depth == arg_count) {
        py::object entry = tree_desc.attr("get")(node);
        if (qv::truthy(entry)) cumul_tree[node] = py::make_tuple(current_cumul, entry[py::int_(1)]);
        return cumul_tree;
    }
    py::object first, running;
    // Twice as many child numbers as the deeper level has patterns are tried; absent keys are
    // skipped.
    py::ssize_t children = py::ssize_t(1) << (depth + 1);
    for (py::ssize_t i = 0; i < children; ++i) {
        py::tuple child = extended(node, py::int_(i));
        if (!qv::truthy(tree_desc.attr("get")(child))) continue;
        py::object recurse = self.attr("_compute_cumul_left_tree_size");
        if (!first) {
            first = child;
            cumul_tree = recurse(tree_desc, child, cumul_tree, current_cumul);
            running = cumul_tree[child][py::int_(1)];
        } else {
            // Later siblings start where the earlier ones end: the first child's offset plus the
            // candidates counted so far.
            py::object left = qv::number_op(PyNumber_Add, cumul_tree[first][py::int_(0)], running);
            cumul_tree = recurse(tree_desc, child, cumul_tree, left);
            running = qv::number_op(PyNumber_Add, running, cumul_tree[child][py::int_(1)]);
        }
    }
    // A node with no surviving children covers no candidates and is recorded as (its offset, 0).
    if (!first)
        cumul_tree[node] = py::make_tuple(current_cumul, 0);
    else
        cumul_tree[node] = py::make_tuple(cumul_tree[first][py::int_(0)], running);
    return cumul_tree;
}

// Descends from the given key to the leaf whose half-open range [offset, offset + size) holds
// index; returns None when no child's range does.
py::object get_node_id(Call &c) {
    py::handle self = c.self(), cumul_tree = c.arg("cumul_tree"), node = c.arg("current_node_id");
    py::handle index = c.arg("index");
    py::ssize_t depth = length(node);
    if (depth == length(self.attr("matching_colids_by_arg"))) return py::reinterpret_borrow<py::object>(node);
    py::ssize_t children = py::ssize_t(1) << (depth + 1);
    for (py::ssize_t i = 0; i < children; ++i) {
        py::tuple child = extended(node, py::int_(i));
        py::object entry = cumul_tree.attr("get")(child);
        if (!qv::truthy(entry)) continue;
        py::object left = entry[py::int_(0)], size = entry[py::int_(1)];
        if (qv::compare_true(left, index, Py_LE) &&
            qv::compare_true(index, qv::number_op(PyNumber_Add, left, size), Py_LT))
            return self.attr("_get_node_id")(cumul_tree, child, index);
    }
    return py::none();
}

py::object get_candidate_in(Call &c) {
    py::handle self = c.self(), cumul_tree = c.arg("cumul_tree"), desc_tree = c.arg("desc_tree");
    py::handle index = c.arg("index");
    // An index outside every range makes leaf None, and the lookups below then raise on the
    // missing key.
    py::object leaf = self.attr("_get_node_id")(cumul_tree, py::tuple(), index);
    py::object left = cumul_tree[leaf][py::int_(0)];
    py::object entry = desc_tree[leaf];
    py::list path = py::reinterpret_steal<py::list>(PySequence_List(entry[py::int_(2)].ptr()));
    if (!path) qv::throw_current();
    // The regions are reversed so the last argument's region is read first, as the least
    // significant digit.
    if (PyList_Reverse(path.ptr()) < 0) qv::throw_current();
    py::object r = qv::number_op(PyNumber_Subtract, index, left);
    py::list chosen;
    for (py::handle region : path) {
        py::list available;
        // Every copy of an id already chosen is left out, so argument 0's repeats never yield the
        // same id twice.
        for (py::handle id : region)
            if (!qv::contains(chosen, id)) available.append(id);
        py::int_ radix(length(available));
        py::object digit = qv::number_op(PyNumber_Remainder, r, radix);
        chosen.append(available[digit]);
        // Worked on [[1,2],[2,3]] with index 1: leaf region [3] gives 3 with r = 1, then [1,2]
        // gives digit 1, id 2, so the result is (2, 3).
        r = qv::number_op(PyNumber_FloorDivide, qv::number_op(PyNumber_Subtract, r, digit), radix);
    }
    if (PyList_Reverse(chosen.ptr()) < 0) qv::throw_current();
    // A single argument yields the bare id; more arguments yield a tuple.
    if (chosen.size() >= 2) return py::tuple(chosen);
    return chosen[0];
}

py::object get_size_of_tree(Call &c) {
    py::handle self = c.self();
    py::object tree = self.attr("get_tree_desc")();
    py::object cumul_tree = self.attr("compute_cumul_left_tree_size")(tree);
    // The total sits in the entry of the empty key ().
    return cumul_tree[py::tuple()][py::int_(1)];
}

// ---- the native path ----

// Reads the ids of one collection into `ids` when it is a list, tuple, set
// or frozenset of exact ints that fit in int64; false otherwise.
bool read_machine_ids(py::handle collection, std::vector<std::int64_t> &ids) {
    // Exact types only: subclasses, bools and numpy integers send the object down the general
    // path.
    PyObject *o = collection.ptr();
    ids.clear();
    auto take = [&ids](PyObject *item) {
        if (!PyLong_CheckExact(item)) return false;
        int overflow = 0;
        long long v = PyLong_AsLongLongAndOverflow(item, &overflow);
        if (overflow) return false;
        ids.push_back(v);
        return true;
    };
    if (PyList_CheckExact(o) || PyTuple_CheckExact(o)) {
        Py_ssize_t n = PySequence_Fast_GET_SIZE(o);
        PyObject **items = PySequence_Fast_ITEMS(o);
        ids.reserve(n);
        for (Py_ssize_t i = 0; i < n; ++i)
            if (!take(items[i])) return false;
    } else if (PyAnySet_CheckExact(o)) {
        PyObject *it = PyObject_GetIter(o);
        if (!it) qv::throw_current();
        py::object own_it = py::reinterpret_steal<py::object>(it);
        ids.reserve(PySet_GET_SIZE(o));
        while (PyObject *key = PyIter_Next(it)) {
            bool ok = take(key);
            Py_DECREF(key);
            if (!ok) return false;
        }
        if (PyErr_Occurred()) qv::throw_current();
    } else {
        return false;
    }
    // Sorting makes the ids match the sorted(...) lists of the general steps; exact ints order by
    // value.
    if (!std::is_sorted(ids.begin(), ids.end())) std::sort(ids.begin(), ids.end());
    return true;
}

// The last space built natively: decoding m positions of one space rebuilds
// nothing while the collections keep their contents.
struct Memo {
    // args holds the collections as last read, compared by content; space stays empty until a
    // build succeeds, and after one overflowed.
    std::vector<std::vector<std::int64_t>> args;
    std::optional<CandidateSpace> space;
};
Memo &memo() {
    // One memo for the whole process, shared by every descriptor, so instances with equal
    // collections reuse one space.
    static Memo m;
    return m;
}

// The native space equals the general steps when the object is of this very
// class (no overridden step), the argument dict holds exactly the keys
// 0 .. K-1 with collections of exact machine ints (sorting and set algebra on
// them are the interpreter's), and no count leaves int64 (where numpy scalars
// would wrap).
const CandidateSpace *native_space(Call &c) {
    py::handle self = c.self();
    // A subclass may override any step, so only instances whose type is exactly the defining class
    // qualify.
    if (reinterpret_cast<PyObject *>(Py_TYPE(self.ptr())) != c.defining_class().ptr()) return nullptr;
    // Reads the instance's own __dict__, so class attributes and properties are not consulted.
    PyObject *dict = PyObject_GenericGetDict(self.ptr(), nullptr);
    if (!dict) qv::throw_current();
    py::object own = py::reinterpret_steal<py::object>(dict);
    PyObject *by_arg = PyDict_GetItemString(own.ptr(), "matching_colids_by_arg");
    if (!by_arg || !PyDict_CheckExact(by_arg)) return nullptr;
    // With K entries and every key 0..K-1 found below, the dict holds exactly those keys, as the
    // general recursion's get(arg_index) expects.
    Py_ssize_t arg_count = PyDict_GET_SIZE(by_arg);
    std::vector<std::vector<std::int64_t>> args(arg_count);
    for (Py_ssize_t k = 0; k < arg_count; ++k) {
        py::int_ key(k);
        PyObject *collection = PyDict_GetItemWithError(by_arg, key.ptr());
        if (!collection) {
            if (PyErr_Occurred()) qv::throw_current();
            return nullptr;
        }
        if (!read_machine_ids(collection, args[k])) return nullptr;
        // Later arguments go through set() in the general steps, so their repeats are dropped;
        // argument 0 keeps them.
        if (k > 0) args[k].erase(std::unique(args[k].begin(), args[k].end()), args[k].end());
    }
    Memo &m = memo();
    // The space is rebuilt only when the collections' contents changed; an overflowed build is
    // retried on each call.
    if (!m.space || m.args != args) {
        m.space = CandidateSpace::build(args);
        m.args = args;
    }
    return m.space ? &*m.space : nullptr;
}

py::object get_size(Call &c) {
    py::handle self = c.self();
    py::object by_arg = self.attr("matching_colids_by_arg");
    // No arguments, or an empty first one, gives 0 before any tree is built.
    if (length(by_arg) == 0 || length(by_arg[py::int_(0)]) == 0) return py::int_(0);
    if (const CandidateSpace *space = native_space(c)) {
        std::int64_t total = space->size();
        // The count of a leaf below the root is a numpy integer (the kind of
        // the inside/outside pattern array), and so is any sum holding one.
        if (length(by_arg) >= 2 && total > 0) return c.g("np").attr("int_")(total);
        // With one argument the root's count is a plain int; a zero total sums only plain 0s, so
        // neither is wrapped.
        return py::int_(total);
    }
    return self.attr("_get_size")();
}

// An index the native decoder reads as the general steps would: an exact int
// or a signed numpy integer (unsigned 64-bit ones turn float in the arithmetic).
std::optional<std::int64_t> machine_index(Call &c, py::handle index) {
    PyObject *o = index.ptr();
    // bool is neither an exact int nor a numpy signed integer, so True goes the general way.
    if (!PyLong_CheckExact(o)) {
        if (!qv::is_instance(index, c.g("np").attr("signedinteger"))) return std::nullopt;
    }
    PyObject *as_int = PyNumber_Index(o);
    if (!as_int) qv::throw_current();
    py::object held = py::reinterpret_steal<py::object>(as_int);
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(as_int, &overflow);
    // An index past int64 is left to the general steps.
    if (overflow) return std::nullopt;
    return v;
}

py::object get_candidate(Call &c) {
    py::handle self = c.self(), index = c.arg("index");
    // The index is read first: no Python code runs between reading the
    // shared space and decoding from it.
    std::optional<std::int64_t> at = machine_index(c, index);
    // An index the native path cannot read, or a build that overflowed, falls through to the
    // general steps.
    if (at) {
        if (const CandidateSpace *space = native_space(c)) {
            std::vector<std::int64_t> ids = space->decode(*at);
            // One argument gives the bare id and more give a tuple, matching what _get_candidate
            // returns.
            if (ids.size() == 1) return py::int_(ids[0]);
            if (!ids.empty()) {
                py::tuple out(ids.size());
                for (size_t i = 0; i < ids.size(); ++i) out[i] = py::int_(ids[i]);
                return std::move(out);
            }
            // Outside the space: the general steps raise the lookup's error.
        }
    }
    // The general steps rebuild both trees on every call.
    py::object tree = self.attr("get_tree_desc")();
    py::object cumul_tree = self.attr("compute_cumul_left_tree_size")(tree);
    return self.attr("_get_candidate")(cumul_tree, tree, index);
}

}}  // namespace

// Both methods are registered as abstract, with bodies that return None.
void build_AbstractCandidatesSpaceDescriptor(qv::Module &mod) {
    using namespace QV_FILE_NS;
    mod.cls("AbstractCandidatesSpaceDescriptor", {mod.get("ABC")})
        .abstract_method("get_size", {"self"}, abstract_body)
        .abstract_method("get_candidate", {"self", "index"}, abstract_body)
        .finish();
}

void build_SingletonCandidateSpaceDescriptor(qv::Module &mod) {
    using namespace QV_FILE_NS;
    mod.cls("SingletonCandidateSpaceDescriptor", {mod.get("AbstractCandidatesSpaceDescriptor")})
        .method("__init__", {"self", "candidate"}, singleton_init)
        .method("get_size", {"self"}, singleton_get_size)
        .method("get_candidate", {"self", "index"}, singleton_get_candidate)
        .finish();
}

// get_size and get_candidate try the native space and otherwise call the underscore steps, whose
// names the recursion looks up on self, so subclasses may override them.
void build_CandidatesSpaceDescriptor(qv::Module &mod) {
    using namespace QV_FILE_NS;
    mod.cls("CandidatesSpaceDescriptor", {mod.get("AbstractCandidatesSpaceDescriptor")})
        .method("__init__", {"self"}, descriptor_init)
        .method("add_dimension_spec", {"self", "matching_colids"}, add_dimension_spec)
        .method("get_size", {"self"}, get_size)
        .method("_get_size", {"self"}, get_size_of_tree)
        .method("get_tree_desc", {"self"}, get_tree_desc)
        .method("_build_tree_desc", {"self", "arg_index", "colids_on_path", "current_tree", "current_node_id"},
                build_tree_desc, kBuildTreeDoc)
        .method("compute_cumul_left_tree_size", {"self", "tree"}, compute_cumul_left_tree_size)
        .method("_compute_cumul_left_tree_size",
                {"self", "tree_desc", "current_node_id", "current_cumul_tree", "current_cumul"},
                compute_cumul_left_tree_size_at, kCumulTreeDoc)
        .method("_get_node_id", {"self", "cumul_tree", "current_node_id", "index"}, get_node_id)
        .method("get_candidate", {"self", "index"}, get_candidate)
        .method("_get_candidate", {"self", "cumul_tree", "desc_tree", "index"}, get_candidate_in)
        .finish();
}

}  // namespace forge_core
