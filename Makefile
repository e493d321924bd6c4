# make test: a .venv with the package and its test extras, then pytest.
# make demo: the same set-up, then examples/demo.py.
# make dev:  in-place build of the extension modules into src/ for quick
#            iteration (PYTHONPATH=src .venv/bin/python -m pytest ...).
# make fuzz: the long fuzz profile over every extension module
#            (QV_FUZZ_SEED=<n> for another seed).
# make sanitize: an AddressSanitizer + UndefinedBehaviorSanitizer build in
#            its own build dir, then the test suite and the short fuzz under it.
PYTHON ?= python3
VENV := .venv
PY := $(VENV)/bin/python
BUILD ?= build-dev
TARGETS ?= all
JOBS ?= $(shell nproc)

.PHONY: test demo install venv dev bench clean fuzz sanitize

$(PY):
	$(PYTHON) -m venv $(VENV)
	$(PY) -m pip install -q --upgrade pip

venv: $(PY)

install: $(PY)
	$(PY) -m pip install -q ".[test]" -C cmake.define.QV_SELFTEST=ON

test: install
	$(PY) -m pytest -q

demo: install
	$(PY) examples/demo.py

dev: $(PY)
	@$(PY) -c "import pybind11, numpy, pandas, sklearn, pytest" 2>/dev/null || $(PY) -m pip install -q "pybind11>=3.0" ".[test]"
	cmake -S . -B $(BUILD) -G Ninja -DQV_INPLACE=ON -DQV_SELFTEST=ON -DCMAKE_BUILD_TYPE=Release \
	  -DPython_EXECUTABLE=$(abspath $(PY)) -Dpybind11_DIR=$$($(PY) -m pybind11 --cmakedir) > /dev/null
	cmake --build $(BUILD) -j $(JOBS) --target $(TARGETS)

bench: install
	$(PY) bench/run.py

fuzz: install
	QV_FUZZ_PROFILE=long $(PY) -m pytest -q tests/reliability/test_fuzz.py

# GCC's runtime: the interpreter is not instrumented, so the sanitizer runtime
# is preloaded into it, with libstdc++ (ASan must find the real __cxa_throw
# when it starts); PYTHONMALLOC=malloc lets ASan see every object;
# --capture=sys leaves fd 2 alone, so a sanitizer report reaches the terminal.
ASAN_BUILD ?= build-asan
ASAN_STAGE := $(abspath $(ASAN_BUILD))/stage
SANITIZE_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
SANITIZE_CXX ?= g++
SANITIZE_ENV = PYTHONMALLOC=malloc \
  LD_PRELOAD="$$($(SANITIZE_CXX) -print-file-name=libasan.so) $$($(SANITIZE_CXX) -print-file-name=libstdc++.so)" \
  ASAN_OPTIONS=detect_leaks=1:strict_init_order=1:check_initialization_order=1 \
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
	rm -rf build $(BUILD) $(ASAN_BUILD) $(VENV)
	find src -name '*.so' -delete
