# Quick start: `make run` builds and runs the emulator, `make test` runs every test.
BUILD ?= build
BUILD_SAN ?= build-san
JOBS ?= $(shell nproc)
PROGRAM ?= $(BUILD)/guest/default.exe
PREFIX ?= /usr/local
# What `make run` needs, and no more: the tests and benchmarks are most of a build.
RUN_TARGETS = launcher vantrel boot_rom guest_programs guest_sdk psxexe-pack

.PHONY: all deps configure build build-run run install test test-plain test-sanitize bench fuzz clean

all: build

deps:
	@./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

build-run: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(RUN_TARGETS)

run: build-run
	cd $(BUILD) && ./launcher $(abspath $(PROGRAM))

# DESTDIR is honoured by cmake --install.
install: build-run
	cmake --install $(BUILD) --prefix $(PREFIX)

test: test-plain test-sanitize

test-plain: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(BUILD_SAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON
	cmake --build $(BUILD_SAN) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
		ctest --test-dir $(BUILD_SAN) --output-on-failure -j $(JOBS)

bench: build
	$(BUILD)/bench/benchmarks

# FUZZ_SECONDS (default 60) of libFuzzer per target; see scripts/fuzz.sh.
fuzz: deps
	./scripts/fuzz.sh

clean:
	rm -rf $(BUILD) $(BUILD_SAN) build-fuzz
