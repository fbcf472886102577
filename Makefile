# Wraps CMake: `make run` starts the shell, `make test` runs every test in a
# normal and in a sanitizer build.  Both install missing Debian packages first.

BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PACKAGES := cmake g++ python3 pkg-config libedit-dev libgtest-dev

.PHONY: deps build build-asan run test bench clean

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then sudo=""; else sudo="sudo"; fi; \
	  echo "installing:$$missing"; \
	  $$sudo env DEBIAN_FRONTEND=noninteractive apt-get update && \
	  $$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	fi

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build build -j $(JOBS)

build-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON
	cmake --build build-asan -j $(JOBS)

run: build
	exec build/sh

# Both suites run even when the first fails; the target fails if either did.
test: build build-asan
	@status=0; \
	(cd build && ctest --output-on-failure) || status=1; \
	(cd build-asan && UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure) || status=1; \
	if [ $$status -ne 0 ]; then echo "make test: FAILED"; else echo "make test: all passed"; fi; \
	exit $$status

# Benchmarks measure an optimised build without debug information.
bench: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS) --target sh
	python3 bench/bench.py --sh build/sh

clean:
	rm -rf build build-asan
