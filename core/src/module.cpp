/*
 * Builds Python modules from C++. run_module_body runs a body callback on a borrowed module and
 * turns any C++ or pybind11 exception into a set Python error. Module keeps the module's live
 * __dict__ and writes imports, values and functions built by make_function into it, as
 * module-level import and def statements would. ClassBuilder follows Python's class creation: the
 * constructor lets types.prepare_class pick the metaclass and namespace, method calls fill that
 * namespace, and finish calls the metaclass. finish must come last, and returns applies to the
 * function made most recently.
 */
#include "qv/module.hpp"

#include "qv/errors.hpp"
#include "qv/pyops.hpp"

namespace qv {

// Returns 0 on success, or -1 with a Python error set.
int run_module_body(PyObject *module, void (*body)(py::object &)) {
    try {
        // Sets up pybind11's shared internals before the body creates any pybind11 objects.
        py::detail::ensure_internals();
        auto m = py::reinterpret_borrow<py::object>(module);
        body(m);
        return 0;
    } catch (py::error_already_set &e) {
        e.restore();
    } catch (py::builtin_exception &e) {
        e.set_error();
    } catch (std::exception &e) {
        PyErr_SetString(PyExc_ImportError, e.what());
    }
    return -1;
}

// Mirrors `from modname import name`: it tries an attribute first, then a submodule already in
// sys.modules (modname "a.b" with name "c" looks up "a.b.c"), and otherwise raises an ImportError
// worded like Python's own.
py::object import_from(const char *modname, const char *name) {
    py::object mod = qv::import_module(modname);
    if (py::object value = attr_or_empty(mod, name)) return value;
    std::string full = std::string(modname) + "." + name;
    // A miss here sets no error, and the hit is a borrowed reference, hence the borrow below.
    if (PyObject *sub = PyDict_GetItemString(PyImport_GetModuleDict(), full.c_str()))
        return py::reinterpret_borrow<py::object>(sub);
    py::object path = py::getattr(mod, "__file__", py::none());
    std::string where = path.is_none() ? "unknown location" : to_std(str(path));
    std::string text = std::string("cannot import name '") + name + "' from '" + modname + "' (" + where + ")";
    // path may be None; throw_current then raises the ImportError just set as a C++ exception.
    PyErr_SetImportError(py::str(text).ptr(), py::str(modname).ptr(), path.ptr());
    throw_current();
}

// globals_ is the module's own __dict__, so a write through it is at once visible as a module
// attribute.
Module::Module(py::object m)
    : module_(std::move(m)), globals_(module_.attr("__dict__")), name_(py::cast<std::string>(module_.attr("__name__"))) {}

py::object Module::import_as(const char *modname, const char *alias) {
    py::object mod = qv::import_module(modname);
    globals_[alias] = mod;
    return mod;
}

// Like `import a.b.c`: it imports the full path but binds only the top name "a" and returns the
// leaf module. For "os", find gives npos, substr keeps the whole string, top equals full, and no
// second import happens.
py::object Module::import(const char *modname) {
    py::object mod = qv::import_module(modname);
    std::string full(modname);
    std::string top = full.substr(0, full.find('.'));
    py::object bound = top == full ? mod : qv::import_module(top.c_str());
    globals_[top.c_str()] = bound;
    return mod;
}

// Names are bound one by one, so a failure partway leaves the earlier names bound.
void Module::from_import(const char *modname, std::initializer_list<const char *> names) {
    for (const char *n : names) globals_[n] = import_from(modname, n);
}

py::object Module::from_import_as(const char *modname, const char *name, const char *alias) {
    py::object value = import_from(modname, name);
    globals_[alias] = value;
    return value;
}

void Module::set(const char *name, py::object value) { globals_[name] = std::move(value); }

py::object Module::get(const char *name) const { return globals_[name]; }

// The function gets the module's globals, so its body resolves names as module-level code would.
py::object Module::def(const char *name, Params params, Impl impl, const char *doc) {
    FunctionSpec spec;
    spec.name = name;
    spec.module = name_;
    spec.doc = doc;
    spec.params = std::move(params);
    spec.impl = std::move(impl);
    spec.globals = globals_;
    py::object fn = make_function(std::move(spec));
    globals_[name] = fn;
    return fn;
}

ClassBuilder Module::cls(const char *name, std::vector<py::object> bases) {
    return ClassBuilder(*this, name, std::move(bases));
}

// ---- ClassBuilder ----------------------------------------------------------

ClassBuilder::ClassBuilder(Module &mod, const char *name, std::vector<py::object> bases) : mod_(mod), name_(name) {
    // prepare_class and the metaclass take the bases as a tuple.
    py::tuple t(bases.size());
    for (size_t i = 0; i < bases.size(); ++i) t[i] = bases[i];
    bases_ = t;
    // types.prepare_class resolves the metaclass and runs its __prepare__.
    py::object prepared = qv::import_module("types").attr("prepare_class")(name_, bases_);
    // prepare_class returns (metaclass, namespace, kwds); only the first two are kept.
    meta_ = prepared.attr("__getitem__")(0);
    namespace_ = prepared.attr("__getitem__")(1);
    // Set as a class statement sets them before its body runs.
    namespace_[py::str("__module__")] = py::str(mod_.name());
    namespace_[py::str("__qualname__")] = py::str(name_);
}

ClassBuilder &ClassBuilder::doc(const char *text) {
    namespace_[py::str("__doc__")] = py::str(text);
    return *this;
}

py::object ClassBuilder::make(const char *name, Params params, Impl impl, const char *doc, bool abstract) {
    FunctionSpec spec;
    spec.name = name;
    // Class "Frame" with method "fit" gives the qualname "Frame.fit".
    spec.qualname = name_ + "." + name;
    spec.module = mod_.name();
    spec.doc = doc;
    spec.params = std::move(params);
    spec.impl = std::move(impl);
    spec.globals = mod_.globals();
    spec.abstract = abstract;
    py::object fn = make_function(std::move(spec));
    // Every made function is kept, both for returns() and for binding to the class in finish.
    functions_.push_back(fn);
    return fn;
}

ClassBuilder &ClassBuilder::method(const char *name, Params params, Impl impl, const char *doc) {
    namespace_[py::str(name)] = make(name, std::move(params), std::move(impl), doc, false);
    return *this;
}

ClassBuilder &ClassBuilder::abstract_method(const char *name, Params params, Impl impl, const char *doc) {
    namespace_[py::str(name)] = make(name, std::move(params), std::move(impl), doc, true);
    return *this;
}

ClassBuilder &ClassBuilder::staticmethod(const char *name, Params params, Impl impl, const char *doc) {
    py::object fn = make(name, std::move(params), std::move(impl), doc, false);
    // The raw function is made first, so functions_ holds it and not the wrapper.
    namespace_[py::str(name)] = builtin("staticmethod")(fn);
    return *this;
}

ClassBuilder &ClassBuilder::classmethod(const char *name, Params params, Impl impl, const char *doc) {
    py::object fn = make(name, std::move(params), std::move(impl), doc, false);
    namespace_[py::str(name)] = builtin("classmethod")(fn);
    return *this;
}

ClassBuilder &ClassBuilder::property(const char *name, Impl getter, Impl setter, const char *doc) {
    py::object fget = make(name, {"self"}, std::move(getter), doc, false);
    py::object fset = py::none();
    // The setter shares the property's name and has an empty doc; with no setter, fset stays None
    // and the property is read-only.
    if (setter) fset = make(name, {"self", "value"}, std::move(setter), "", false);
    namespace_[py::str(name)] = builtin("property")(fget, fset);
    return *this;
}

ClassBuilder &ClassBuilder::attr(const char *name, py::object value) {
    namespace_[py::str(name)] = std::move(value);
    return *this;
}

ClassBuilder &ClassBuilder::returns(py::object annotation) {
    // After property() with a setter, the setter is the function annotated.
    if (functions_.empty()) throw std::logic_error("returns() before any method of " + name_);
    set_return_annotation(functions_.back(), std::move(annotation));
    return *this;
}

py::object ClassBuilder::finish() {
    // The class exists only from here on, so each function is linked to it afterwards.
    py::object cls = meta_(name_, bases_, namespace_);
    for (auto &fn : functions_) set_defining_class(fn, cls);
    mod_.set(name_.c_str(), cls);
    return cls;
}

}  // namespace qv
