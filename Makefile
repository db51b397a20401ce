# Vorlex: the two commands are `make demo` and `make check`.
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: all deps build check test asan tsan fuzz fuzz-long fuzz-build soak bench demo format format-check clean

all: build

deps:
	@scripts/install-deps.sh build

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

# Plain build and every test, then the sanitizer builds.
check:
	@scripts/install-deps.sh check
	$(MAKE) format-check
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j$(JOBS)
	cd build && ctest --output-on-failure -j$(JOBS) --timeout 900
	$(MAKE) asan tsan fuzz

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

asan:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVORLEX_SANITIZE=address,undefined
	cmake --build build-asan -j$(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j$(JOBS) -LE nosan --timeout 900

# Threading tests only, under ThreadSanitizer.
tsan:
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLEX_SANITIZE=thread
	cmake --build build-tsan -j$(JOBS)
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -L threads --timeout 900

# libFuzzer targets: each over its committed corpus, then a fixed-seed bounded run.
fuzz: fuzz-build
	cd build-fuzz && ctest --output-on-failure -j$(JOBS) -L '^fuzz$$'

# Long campaigns (FUZZ_SECONDS each, default 600); crashes land in build-fuzz/fuzz-crashes/.
FUZZ_SECONDS ?= 600
fuzz-long: fuzz-build
	cmake -S . -B build-fuzz -DVORLEX_FUZZ_LONG_SECONDS=$(FUZZ_SECONDS)
	cd build-fuzz && ctest --output-on-failure -j$(JOBS) -L '^fuzz-long$$'

fuzz-build:
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLEX_FUZZ=ON -DVORLEX_GUI=ON
	cmake --build build-fuzz -j$(JOBS) --target fuzz_all

# The soak: four instances of the plug-in for SOAK_MINUTES of simulated audio
# each (make check runs ten); make soak SOAK_MINUTES=1440 for 24 hours.
SOAK_MINUTES ?= 60
soak: build
	$(BUILD)/tests/soak/vorlex_soak --plugin $(BUILD)/Vorlex.so --minutes $(SOAK_MINUTES)

bench:
	@scripts/install-deps.sh check
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVORLEX_BENCH=ON
	cmake --build build-bench -j$(JOBS)
	build-bench/bench/vorlex_bench --benchmark_counters_tabular=true

demo: build
	@scripts/demo.sh $(BUILD)

format:
	@git ls-files '*.cpp' '*.h' | xargs -r clang-format -i

format-check:
	@git ls-files '*.cpp' '*.h' | xargs -r clang-format --dry-run --Werror

clean:
	rm -rf build build-asan build-tsan build-fuzz build-bench demo/out
