// Building a module body and its classes from C++, in the order a Python
// module body would bind them.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "qv/function.hpp"

namespace qv {

class ClassBuilder;

class Module {
public:
    explicit Module(py::module_ m);

    const std::string &name() const { return name_; }
    py::module_ &object() { return module_; }
    py::dict globals() const { return globals_; }

    // import <modname> as <alias>; a dotted name binds the leaf module object.
    py::object import_as(const char *modname, const char *alias);
    // import <modname>: binds the top-level package, like the statement.
    py::object import(const char *modname);
    // from <modname> import <names...>
    void from_import(const char *modname, std::initializer_list<const char *> names);
    // from <modname> import <name> as <alias>
    py::object from_import_as(const char *modname, const char *name, const char *alias);

    void set(const char *name, py::object value);
    py::object get(const char *name) const;

    // A module-level function, bound under its name.
    py::object def(const char *name, Params params, Impl impl, const char *doc = "");

    ClassBuilder cls(const char *name, std::vector<py::object> bases = {});

private:
    py::module_ module_;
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
