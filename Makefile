# make test: the whole suite in two environments, each a clean build of the
#            package: the oldest supported Python with the lowest release of
#            every dependency pyproject.toml admits (constraints-oldest.txt),
#            the newest with pandas 3 and scikit-learn 1.10.
# make test-quick: the suite once, in the development .venv.
# make demo: the .venv set-up, then examples/demo.py.
# make dev:  in-place build of the extension modules into src/ for quick
#            iteration (PYTHONPATH=src .venv/bin/python -m pytest ...).
# make fuzz: the long fuzz and differential profiles over every extension module
#            (QV_FUZZ_SEED=<n> for another seed).
# make build-time: a clean wheel build (test-only modules included) in a
#            scratch dir with ccache off; prints its CPU (user+sys) and wall time.
# make sanitize: an AddressSanitizer + UndefinedBehaviorSanitizer build in
#            its own build dir, then the test suite and the short fuzz under it.
PYTHON ?= python3
VENV := .venv
PY := $(VENV)/bin/python
BUILD ?= build-dev
TARGETS ?= all
JOBS ?= $(shell nproc)

# The interpreters at both ends of the supported range: the first that runs,
# on PATH or from pyenv (a pyenv shim exists even where that version is not selected).
find_python = $(shell for c in $(1) $(HOME)/.pyenv/versions/$(2)*/bin/$(1); do \
  $$c -c "import sys" >/dev/null 2>&1 && { echo $$c; break; }; done)
PY_OLDEST ?= $(call find_python,python3.11,3.11)
PY_NEWEST ?= $(call find_python,python3.13,3.13)
# What each end of the matrix pins beside the package's own ranges: the
# oldest end the declared floors themselves.
PINS_OLDEST := -c constraints-oldest.txt
PINS_NEWEST := "pandas>=3.1,<4" "scikit-learn>=1.10,<1.11"

.PHONY: test test-quick test-oldest test-newest demo install venv dev bench clean fuzz sanitize build-time

$(PY):
	$(PYTHON) -m venv $(VENV)
	$(PY) -m pip install -q --upgrade pip

venv: $(PY)

install: $(PY)
	$(PY) -m pip install -q ".[test]" -C cmake.define.QV_SELFTEST=ON

test: test-oldest test-newest

test-quick: install
	$(PY) -m pytest -q

# One matrix entry: a fresh venv, a clean build of the package into it (its
# own build dir, removed first: pyproject's build dir would be reused), the whole suite.
define matrix_entry
	@test -n "$(2)" || { echo "no interpreter found for $(1)"; exit 1; }
	rm -rf .venv-$(1) build/$(1)
	$(2) -m venv .venv-$(1)
	.venv-$(1)/bin/python -m pip install -q --upgrade pip
	.venv-$(1)/bin/python -m pip install -q ".[test]" $(3) -C cmake.define.QV_SELFTEST=ON -C build-dir=build/$(1)
	.venv-$(1)/bin/python -c "import sys, numpy, pandas, sklearn, scipy; print('$(1):', sys.version.split()[0], 'numpy', numpy.__version__, 'pandas', pandas.__version__, 'scikit-learn', sklearn.__version__, 'scipy', scipy.__version__)"
	.venv-$(1)/bin/python -m pytest -q
endef

test-oldest:
	$(call matrix_entry,oldest,$(PY_OLDEST),$(PINS_OLDEST))

test-newest:
	$(call matrix_entry,newest,$(PY_NEWEST),$(PINS_NEWEST))

demo: install
	$(PY) examples/demo.py

dev: $(PY)
	@$(PY) -c "import pybind11, numpy, pandas, sklearn, pytest" 2>/dev/null || $(PY) -m pip install -q "pybind11>=3.0" ".[test]"
	cmake -S . -B $(BUILD) -G Ninja -DQV_INPLACE=ON -DQV_SELFTEST=ON -DCMAKE_BUILD_TYPE=Release \
	  -DPython_EXECUTABLE=$(abspath $(PY)) -Dpybind11_DIR=$$($(PY) -m pybind11 --cmakedir) > /dev/null
	cmake --build $(BUILD) -j $(JOBS) --target $(TARGETS)

# JOBS build jobs; bash's `time` sums the CPU time of every compiler and linker run.
BT_DIR ?= /tmp/qv-build-time
build-time: $(PY)
	@$(PY) -c "import scikit_build_core, pybind11" 2>/dev/null || $(PY) -m pip install -q "scikit-build-core>=0.10" "pybind11>=3.0"
	rm -rf $(BT_DIR) && mkdir -p $(BT_DIR)
	@echo "load before: $$(cut -d' ' -f1-3 /proc/loadavg)"
	@CCACHE_DISABLE=1 CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) bash -c 'TIMEFORMAT="clean build, $(JOBS) jobs: wall %1Rs, CPU %1Us user + %1Ss sys"; \
	  time $(abspath $(PY)) -m pip wheel -q --no-deps --no-build-isolation -w $(BT_DIR)/wheel . \
	    -C build-dir=$(BT_DIR)/build -C cmake.define.QV_SELFTEST=ON'
	@echo "load after: $$(cut -d' ' -f1-3 /proc/loadavg)"
	rm -rf $(BT_DIR)

bench: install
	$(PY) bench/run.py

fuzz: install
	QV_FUZZ_PROFILE=long $(PY) -m pytest -q tests/reliability/test_fuzz.py tests/reliability/test_differential_*.py

# GCC's runtime: the interpreter is not instrumented, so the sanitizer runtime
# is preloaded into it, with libstdc++ (ASan must find the real __cxa_throw
# when it starts); PYTHONMALLOC=malloc lets ASan see every object;
# --capture=sys leaves fd 2 alone, so a sanitizer report reaches the terminal;
# an allocation past what the machine has gives NULL (a MemoryError), as it
# does without the sanitizer, instead of ending the process.
ASAN_BUILD ?= build-asan
ASAN_STAGE := $(abspath $(ASAN_BUILD))/stage
SANITIZE_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
SANITIZE_CXX ?= g++
SANITIZE_ENV = PYTHONMALLOC=malloc \
  LD_PRELOAD="$$($(SANITIZE_CXX) -print-file-name=libasan.so) $$($(SANITIZE_CXX) -print-file-name=libstdc++.so)" \
  ASAN_OPTIONS=detect_leaks=1:strict_init_order=1:check_initialization_order=1:allocator_may_return_null=1 \
  LSAN_OPTIONS=suppressions=$(abspath tests/reliability/lsan.supp):print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 PYTHONPATH=$(ASAN_STAGE)

sanitize: $(PY)
	@$(PY) -c "import pybind11, numpy, pandas, sklearn, pytest, hypothesis" 2>/dev/null || $(PY) -m pip install -q "pybind11>=3.0" ".[test]"
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DQV_SELFTEST=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=$(SANITIZE_CXX) -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" \
	  -DCMAKE_MODULE_LINKER_FLAGS="$(SANITIZE_FLAGS)" \
	  -DPython_EXECUTABLE=$(abspath $(PY)) -Dpybind11_DIR=$$($(PY) -m pybind11 --cmakedir) > /dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	rm -rf $(ASAN_STAGE) && mkdir -p $(ASAN_STAGE)
	cp -r src/quarvel_libs $(ASAN_STAGE)/ && find $(ASAN_STAGE) -name '*.so' -delete
	cmake --install $(ASAN_BUILD) --prefix $(ASAN_STAGE) > /dev/null
	$(SANITIZE_ENV) $(PY) -m pytest -q --capture=sys

clean:
	rm -rf build $(BUILD) $(ASAN_BUILD) $(VENV) .venv-oldest .venv-newest
	find src -name '*.so' -delete
