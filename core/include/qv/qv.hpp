// The shared layer every module of the package is written on.
#pragma once

#include "qv/errors.hpp"
#include "qv/function.hpp"
#include "qv/log.hpp"
#include "qv/module.hpp"
#include "qv/pyops.hpp"
