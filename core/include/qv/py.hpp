// pybind11's object and conversion layer without its function-binding
// runtime (dispatcher, signatures, class_, module_): this package binds
// through its own callable type, and that runtime costs seconds of compiling
// in every unit that includes <pybind11/pybind11.h>.
#pragma once

#include <pybind11/cast.h>
// Defines the inline helpers cast.h declares, so no unit is left without them.
#include <pybind11/detail/class.h>
