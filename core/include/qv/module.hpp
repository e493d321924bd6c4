// Building a module body and its classes from C++, in the order a Python
// module body would bind them.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "qv/function.hpp"

// Defines PyInit_<name>, the module's only export. Unlike PYBIND11_MODULE,
// an exception raised while the module body runs reaches the importer
// unchanged (an IndexError stays an IndexError, an ImportError keeps its text).
#define QV_MODULE(name, variable)                                                                  \
    static void qv_body_##name(::pybind11::object &);                                             \
    static int qv_exec_##name(PyObject *m) { return ::qv::run_module_body(m, &qv_body_##name); }   \
    extern "C" PYBIND11_EXPORT PyObject *PyInit_##name() {                                        \
        static PyModuleDef_Slot slots[] = {{Py_mod_exec, reinterpret_cast<void *>(&qv_exec_##name)}, \
                                           {0, nullptr}};                                         \
        static PyModuleDef def = {PyModuleDef_HEAD_INIT, #name, nullptr, 0, nullptr, slots,        \
                                  nullptr, nullptr, nullptr};                                     \
        return PyModuleDef_Init(&def);                                                            \
    }                                                                                             \
    void qv_body_##name(::pybind11::object &variable)

namespace qv {

// Runs a module body on the new module object; 0 on success, -1 with the
// body's exception set.
int run_module_body(PyObject *module, void (*body)(py::object &));

class ClassBuilder;

// `from <modname> import <name>`: the attribute, else a submodule of that name
// already imported, else the statement's ImportError.
py::object import_from(const char *modname, const char *name);

class Module {
public:
    explicit Module(py::object m);

    const std::string &name() const { return name_; }
    py::object &object() { return module_; }
    py::dict globals() const { return globals_; }

    // import <modname> as <alias>; a dotted name binds the leaf module object.
    py::object import_as(const char *modname, const char *alias);
    // import <modname>: binds the top-level package, like the statement.
    py::object import(const char *modname);
    // from <modname> import <names...>, failing as the statement does.
    void from_import(const char *modname, std::initializer_list<const char *> names);
    // from <modname> import <name> as <alias>
    py::object from_import_as(const char *modname, const char *name, const char *alias);

    void set(const char *name, py::object value);
    py::object get(const char *name) const;

    // A module-level function, bound under its name.
    py::object def(const char *name, Params params, Impl impl, const char *doc = "");

    ClassBuilder cls(const char *name, std::vector<py::object> bases = {});

private:
    py::object module_;
    py::dict globals_;
    std::string name_;
};

// Collects a class namespace, then makes the class with one call of the
// metaclass of its bases, as a class statement does.
class ClassBuilder {
public:
    ClassBuilder(Module &mod, const char *name, std::vector<py::object> bases);

    ClassBuilder &doc(const char *text);
    ClassBuilder &method(const char *name, Params params, Impl impl, const char *doc = "");
    ClassBuilder &abstract_method(const char *name, Params params, Impl impl, const char *doc = "");
    ClassBuilder &staticmethod(const char *name, Params params, Impl impl, const char *doc = "");
    ClassBuilder &classmethod(const char *name, Params params, Impl impl, const char *doc = "");
    ClassBuilder &property(const char *name, Impl getter, Impl setter = nullptr, const char *doc = "");
    ClassBuilder &attr(const char *name, py::object value);
    // Return annotation of the method (or static/class method, property getter) added last.
    ClassBuilder &returns(py::object annotation);

    // Creates the class, binds it in the module and returns it.
    py::object finish();

private:
    py::object make(const char *name, Params params, Impl impl, const char *doc, bool abstract);

    Module &mod_;
    std::string name_;
    py::tuple bases_;
    py::object meta_;
    py::object namespace_;
    std::vector<py::object> functions_;
};

}  // namespace qv
