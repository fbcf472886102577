# Wraps CMake: `make run` starts the shell, `make test` runs every test in a
# normal and in a sanitizer build.  Both install missing Debian packages first.

SHELL := /bin/bash

BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Tests run in parallel on every core; those that need a resource of their own say so
# in their CMake properties.
TEST_JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PACKAGES := cmake g++ python3 pkg-config libedit-dev libncurses-dev libgtest-dev strace autoconf

.PHONY: all deps build build-asan run test bench clean

# `make` alone builds the shell, setup, the tests and the installable package.
all: build

# Installs those of the Debian packages named in $(1) that dpkg does not have yet.
define install-missing
	@missing=""; \
	for p in $(1); do \
	  dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then sudo=""; else sudo="sudo"; fi; \
	  echo "installing:$$missing"; \
	  $$sudo env DEBIAN_FRONTEND=noninteractive apt-get update && \
	  $$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	fi
endef

deps:
	$(call install-missing,$(PACKAGES))

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build build -j $(JOBS) -- SHELL=/bin/bash

build-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON
	cmake --build build-asan -j $(JOBS) -- SHELL=/bin/bash

# An interactive shell with emacs editing and a saved history.
run: build
	HISTFILE=$$HOME/.sh_history exec build/sh -E

# Both suites run even when the first fails; the target fails if either did.
test: build build-asan
	@status=0; \
	(cd build && ctest -j $(TEST_JOBS) --output-on-failure) || status=1; \
	(cd build-asan && UBSAN_OPTIONS=print_stacktrace=1 ctest -j $(TEST_JOBS) --output-on-failure) || status=1; \
	if [ $$status -ne 0 ]; then echo "make test: FAILED"; else echo "make test: all passed"; fi; \
	exit $$status

# Benchmarks measure an optimised build without debug information, kept apart from
# the build that the tests use.
bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release
	cmake --build build-bench -j $(JOBS) --target sh -- SHELL=/bin/bash
	python3 bench/bench.py --sh build-bench/sh

clean:
	rm -rf build build-asan build-bench build-fuzz

# Builds the fuzz targets with clang and libFuzzer and runs each for FUZZ_SECONDS, starting
# from the case scripts and the regression corpus; a finding is kept in build-fuzz/artifacts/
# and fails the target.  Paths are absolute: the expansion target works in a directory of
# its own.  Not part of `make test`, which replays tests/fuzz-corpus/.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := parse expand match arith printf umask format script
FUZZ_PACKAGES := clang libclang-rt-14-dev cmake pkg-config libedit-dev libncurses-dev python3

.PHONY: fuzz
fuzz:
	$(call install-missing,$(FUZZ_PACKAGES))
	cmake -S fuzz -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build build-fuzz -j $(JOBS) -- SHELL=/bin/bash
	python3 fuzz/seeds.py tests/cases build-fuzz/corpus
	@mkdir -p build-fuzz/artifacts; status=0; \
	for t in $(FUZZ_TARGETS); do \
	  regress=""; [ -d tests/fuzz-corpus/$$t ] && regress=$(CURDIR)/tests/fuzz-corpus/$$t; \
	  echo "fuzz_$$t: $(FUZZ_SECONDS) s"; \
	  if build-fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
	       -artifact_prefix=$(CURDIR)/build-fuzz/artifacts/$$t- $(CURDIR)/build-fuzz/corpus/$$t $$regress \
	       >build-fuzz/fuzz_$$t.log 2>&1; then \
	    grep -E '^Done ' build-fuzz/fuzz_$$t.log || true; \
	  else \
	    status=1; echo "fuzz_$$t: FINDING (build-fuzz/fuzz_$$t.log)"; \
	    grep -E 'ERROR|runtime error|SUMMARY|Test unit written' build-fuzz/fuzz_$$t.log; \
	  fi; \
	done; \
	if [ $$status -ne 0 ]; then echo "make fuzz: findings"; else echo "make fuzz: no findings"; fi; \
	exit $$status
