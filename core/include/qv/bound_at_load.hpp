// What a module's names held when its load sequence ended. A native path that
// stands in for a call through module names (its own functions, np.unique)
// is only the same while those names still hold the objects bound at load; a
// caller who rebinds one is obeyed, and the path falls back to calling it.
// This is the package's one such record, kept per loaded module (a re-import
// records anew, and older objects keep being judged against their own load):
// a native path asks here instead of keeping statics of its own.
#pragma once

#include <initializer_list>
#include <vector>

#include "qv/function.hpp"
#include "qv/module.hpp"

namespace qv {

// Records the module's globals as they stand now, and the attributes of the
// modules and classes among them (for dotted names such as "np.unique" or
// "FrameKit.get_basic_types"; a class's own attributes only, not inherited
// ones), with each such class's method resolution order and the own
// attributes of every class along it. `other_modules` names, by their dotted
// names, modules whose objects the native paths check though the module does
// not bind them; their attributes are recorded under those names
// ("pkg.mod.fn"). The last step of a load sequence that has native paths
// guarded by BoundNames or the checks below.
void record_bound_at_load(Module &mod, std::initializer_list<const char *> other_modules = {});

// Whether `name` ("isint", or one dot deep: "np.unique", "FrameKit.fn") of the
// calling function's module still holds what it held at load (the owner is
// what precedes the last dot). False for a
// module that recorded nothing, and for a name absent then or now.
bool bound_at_load(const Call &c, const char *name);
// The same, given what the name holds now (already looked up by the caller;
// for a class attribute, as the class's own namespace holds it).
bool is_bound_at_load(const Call &c, const char *name, py::handle now);

// Whether the class `class_name` holds still resolves each of `attributes`
// (through the class, not an instance) to what it did at load: the name holds
// the class it held, its method resolution order is the same tuple, and every
// class along it has the same own entries for those attributes (or none, as
// then).
bool resolves_as_at_load(const Call &c, const char *class_name, std::initializer_list<const char *> attributes);

// A module named in record_bound_at_load's other_modules, as it was loaded
// then (its namespace as it is now); None for a name not recorded.
py::object module_at_load(const Call &c, const char *dotted_name);

// The names one native path stands in for, written beside the algorithm:
// every function its general path would call through the module's names,
// including those of the paths it reuses (`also`).
class BoundNames {
public:
    BoundNames(std::initializer_list<const char *> names, std::initializer_list<const BoundNames *> also = {})
        : names_(names), also_(also) {}
    // Every name still holds what it held at load.
    bool intact(const Call &c) const;

private:
    std::vector<const char *> names_;
    std::vector<const BoundNames *> also_;
};

}  // namespace qv
