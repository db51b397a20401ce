# SPDX-License-Identifier: MIT
# Vorlex: the two commands are `make demo` and `make check`.
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=
# The product alone (the editions and the renderer) needs none of the test packages; every
# target that runs tests configures with them, and then each test package is required.
PRODUCT = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLEX_TESTS=OFF -DVORLEX_BENCH=OFF
TESTS = -DVORLEX_TESTS=ON

.PHONY: all deps build check test asan tsan fuzz fuzz-long fuzz-build soak bench demo format \
  format-check clean install uninstall deb screenshots fresh-machine tidy tidy-fix

all: build

deps:
	@scripts/install-deps.sh build

build: deps
	cmake -S . -B $(BUILD) $(PRODUCT) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

test-deps:
	@scripts/install-deps.sh check

# Plain build and every test, then the sanitizer builds.
check:
	@scripts/install-deps.sh check
	$(MAKE) format-check
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(TESTS)
	cmake --build build -j$(JOBS)
	cd build && ctest --output-on-failure -j$(JOBS) --timeout 900
	$(MAKE) tidy
	$(MAKE) asan tsan fuzz

test: test-deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(TESTS) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# clang-tidy over our own sources (the checks and their exclusions are in .clang-tidy), on the
# compile commands of the plain build with its tests.
tidy:
	@grep -qs '^VORLEX_TESTS:BOOL=ON$$' $(BUILD)/CMakeCache.txt || \
	  cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(TESTS)
	TIDY_JOBS=$(JOBS) scripts/tidy.sh $(BUILD)

# Adds the braces that tidy finds missing, then formats; review the diff before committing.
tidy-fix:
	TIDY_JOBS=$(JOBS) scripts/tidy.sh --fix $(BUILD)

asan:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVORLEX_SANITIZE=address,undefined $(TESTS)
	cmake --build build-asan -j$(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j$(JOBS) -LE nosan --timeout 900

# Threading tests only, under ThreadSanitizer.
tsan:
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLEX_SANITIZE=thread $(TESTS)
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
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLEX_FUZZ=ON $(TESTS)
	cmake --build build-fuzz -j$(JOBS) --target fuzz_all

# The soak: four instances of the plug-in for SOAK_MINUTES of simulated audio
# each (make check runs ten); make soak SOAK_MINUTES=1440 for 24 hours.
SOAK_MINUTES ?= 60
soak: test-deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(TESTS) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS) --target vorlex_soak Vorlex
	$(BUILD)/tests/soak/vorlex_soak --plugin $(BUILD)/Vorlex.so --minutes $(SOAK_MINUTES)

# The shipped build itself, with the bench programs beside it: the engine's own figures,
# then the modules through their entry points.
bench: test-deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLEX_BENCH=ON $(TESTS) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)
	$(BUILD)/bench/vorlex_bench --benchmark_counters_tabular=true \
	  --benchmark_repetitions=3 --benchmark_display_aggregates_only=true \
	  --benchmark_out=$(BUILD)/bench.json --benchmark_out_format=json
	$(BUILD)/bench/entry_bench --benchmark_counters_tabular=true --benchmark_repetitions=3 \
	  --benchmark_out=$(BUILD)/entry-bench.json --benchmark_out_format=json
	python3 bench/check_goals.py $(BUILD)/bench.json $(BUILD)/entry-bench.json

demo: build
	@scripts/demo.sh $(BUILD)

# The README's pictures of the editor, rendered offscreen at scales 1 and 2.
screenshots: test-deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(TESTS) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS) --target vorlex-editor-screenshot
	$(BUILD)/tests/editor/vorlex-editor-screenshot docs/screenshot.png docs/screenshot-learn.png
	$(BUILD)/tests/editor/vorlex-editor-screenshot docs/screenshot-scale2.png --scale 2

# Without PREFIX, for this user (~/.lv2, ~/.vst, ~/.clap, ~/.local/bin); with PREFIX, for the
# system (PREFIX/lib/lv2, PREFIX/lib/vst, PREFIX/lib/clap, PREFIX/bin). DESTDIR is honoured.
# make install copies what make built: it never configures or builds, and writes nothing into
# the build tree (sudo make install would leave root's files there). Each layout keeps the list
# of the files it installed, DESTDIR included, in its own share/vorlex folder (INSTALLED names
# another place) for uninstall; without the list, uninstall removes Vorlex's files from that
# layout's folders.
PREFIX ?=
INSTALL_COMPONENT = $(if $(PREFIX),system,user)
INSTALL_PREFIX = $(if $(PREFIX),$(PREFIX),$(HOME))
INSTALLED ?=
INSTALL_RULES = $(BUILD)/cmake/install
# The first file of the build that an install copies and that is missing; empty when all are.
install_missing = $(shell list=$(INSTALL_RULES)/built.txt; if [ ! -f "$$list" ]; then \
  echo "$$list"; else while read -r f; do [ -e "$$f" ] || { echo "$$f"; break; }; done <"$$list"; fi)
install_no_build = nothing to install: $(BUILD)/ holds no finished build, run make first

install:
	$(if $(install_missing),$(error $(install_no_build)))
	DESTDIR="$(DESTDIR)" cmake -DRULES="$(INSTALL_RULES)/cmake_install.cmake" \
	  -DLAYOUT=$(INSTALL_COMPONENT) -DPREFIX="$(INSTALL_PREFIX)" -DMANIFEST="$(INSTALLED)" \
	  -P cmake/VorlexInstallRun.cmake

uninstall:
	cmake -DMANIFEST="$(INSTALLED)" -DROOT="$(DESTDIR)$(INSTALL_PREFIX)" \
	  -DLAYOUT=$(INSTALL_COMPONENT) -P cmake/VorlexUninstall.cmake

# A Debian package that installs into /usr/lib/lv2, /usr/lib/vst, /usr/lib/clap and /usr/bin.
DEB_DIR ?= $(BUILD)
deb: build
	cpack --config $(BUILD)/CPackConfig.cmake -B "$(abspath $(DEB_DIR))"

# make demo on a minimal Debian 12 made with debootstrap, from a fresh clone of this commit
# (FRESH_COMMIT another), and make check there too with FRESH_CHECK=1; as root.
fresh-machine:
	FRESH_CHECK="$(FRESH_CHECK)" FRESH_JOBS="$(JOBS)" scripts/fresh-machine.sh

format:
	@git ls-files '*.cpp' '*.h' | xargs -r clang-format -i

format-check:
	@git ls-files '*.cpp' '*.h' | xargs -r clang-format --dry-run --Werror
	@scripts/check-spdx.sh

clean:
	rm -rf build build-asan build-tsan build-fuzz build-bench demo/out
