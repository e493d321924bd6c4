# make test: a .venv with the package and its test extras, then pytest.
# make demo: the same set-up, then examples/demo.py.
# make dev:  in-place build of the extension modules into src/ for quick
#            iteration (PYTHONPATH=src .venv/bin/python -m pytest ...).
PYTHON ?= python3
VENV := .venv
PY := $(VENV)/bin/python
BUILD ?= build-dev
TARGETS ?= all
JOBS ?= $(shell nproc)

.PHONY: test demo install venv dev bench clean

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

clean:
	rm -rf build $(BUILD) $(VENV)
	find src -name '*.so' -delete
