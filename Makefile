# Two entry points: `make run` meshes the bundled example scenes, `make test` builds and runs
# every test. Both install missing Debian packages first when run as root.

BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
RELEASE_TEST_DIR ?= build-release-test
RELEASE_DIR ?= build-release
SANITIZE_DIR ?= build-sanitize
THREADS_DIR ?= build-threads
THREADS_CXX ?= clang++-14
WERROR ?= $(if $(CI),ON,OFF)
JOBS ?= $(shell nproc)
# CXX (make's default g++, or from the environment: CXX=clang++-14 make test) is the compiler of
# every build folder; the project has no C sources, so CC plays no part.
CLANG_FORMAT ?= clang-format-14

BUILD_OPTIONS = -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DHALVANE_WERROR=$(WERROR)
RELEASE_TEST_OPTIONS = -DCMAKE_BUILD_TYPE=Release -DHALVANE_WERROR=$(WERROR)
SANITIZE_OPTIONS = -DCMAKE_BUILD_TYPE=Debug -DHALVANE_SANITIZE=ON -DHALVANE_WERROR=$(WERROR)
# oneTBB built under ThreadSanitizer from Debian's source package (tools/tsan_tbb.sh).
TSAN_TBB_DIR ?= build-tsan-tbb
THREADS_OPTIONS = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVANE_SANITIZE_THREADS=ON \
    -DCMAKE_PREFIX_PATH=$(abspath $(TSAN_TBB_DIR))/install -DHALVANE_WERROR=$(WERROR)
# The tests that run several threads: the block reader, concurrent inputs, every thread count.
THREADED_TESTS = XyznReaderTest.*:BatchTest.Concurrent*:ThreadCountTest.*:NormalEstimationTest.*:BinPointsTest.Threads*:CellClustersTest.*:GoldenMeshTest.Dense*:GlbWriterTest.Threads*
BENCH_OPTIONS = -DCMAKE_BUILD_TYPE=Release -DHALVANE_BUILD_BENCH=ON -DHALVANE_BUILD_TESTS=OFF

.PHONY: all deps build install run test test-release test-cluster sanitize check check-threads fuzz bench bench-laz format format-check tidy clean

all: build

deps:
	@tools/ensure_packages.sh

# $(call configure,DIR,CMAKE-OPTIONS): configures DIR with the compiler and the options given
# when it has no build.ninja yet or when they differ from those of its last configuration
# (DIR/halvane-options), afresh so that a changed compiler takes effect.
define configure
	@options='-DCMAKE_CXX_COMPILER=$(CXX) $(strip $(2))'; \
	if [ ! -f $(1)/build.ninja ] || [ "$$(cat $(1)/halvane-options 2>/dev/null)" != "$$options" ]; then \
	    echo "cmake -S . -B $(1) --fresh -G Ninja $$options"; \
	    cmake -S . -B $(1) --fresh -G Ninja $$options && echo "$$options" >$(1)/halvane-options; \
	fi
endef

build: deps
	$(call configure,$(BUILD_DIR),$(BUILD_OPTIONS))
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Installs halvane as $(DESTDIR)$(PREFIX)/bin/halvane (DESTDIR: a staging root for packaging),
# stripped of the debugging symbols of the build (68 MB of them in a RelWithDebInfo build).
PREFIX ?= /usr/local
install: build
	DESTDIR='$(DESTDIR)' cmake --install $(BUILD_DIR) --prefix '$(PREFIX)' --strip

# Meshes every examples/*.xyzn; each OBJ is written beside its scene.
run: build
	$(BUILD_DIR)/halvane examples/

# The tools some tests drive besides the tool itself: assimp reads the PLY and GLB outputs as a
# client would, GNU parallel runs the tile recipe, jsonschema validates the CityJSON outputs.
TEST_TOOLS = assimp-utils parallel python3-open3d python3-jsonschema

test: build
	@tools/ensure_packages.sh $(TEST_TOOLS)
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# The tiled run on a two-node Slurm on loopback (needs slurm-wlm): 16 tiles of a generated scene
# of POINTS points (default 16M), one task cancelled and resubmitted, merged equal to a whole run;
# then the GNU parallel recipe over ssh on two loopback hosts (when sshd and parallel are there).
test-cluster: build
	tests/tiles/cluster_test.sh $(BUILD_DIR)

# The suite built as Release, the optimisation level users run.
test-release: deps
	@tools/ensure_packages.sh $(TEST_TOOLS)
	$(call configure,$(RELEASE_TEST_DIR),$(RELEASE_TEST_OPTIONS))
	cmake --build $(RELEASE_TEST_DIR) -j $(JOBS)
	ctest --test-dir $(RELEASE_TEST_DIR) --output-on-failure -j $(JOBS)

# The test suite as a Debug build under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	@tools/ensure_packages.sh $(TEST_TOOLS)
	$(call configure,$(SANITIZE_DIR),$(SANITIZE_OPTIONS))
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS)

# The multi-threaded tests under ThreadSanitizer, built with clang (THREADS_CXX) against a oneTBB
# built under the sanitizer as well (tools/tsan_tbb.sh, once into TSAN_TBB_DIR), so that the
# library's own hand-overs between threads are seen; the tool the tests start is instrumented too
# and fails (status 66) on the first report.
check-threads: CXX = $(THREADS_CXX)
check-threads: deps
	@tools/ensure_packages.sh clang-14 libclang-rt-14-dev
	CXX=$(THREADS_CXX) JOBS=$(JOBS) tools/tsan_tbb.sh $(TSAN_TBB_DIR) >/dev/null
	$(call configure,$(THREADS_DIR),$(THREADS_OPTIONS))
	cmake --build $(THREADS_DIR) -j $(JOBS)
	TSAN_OPTIONS="halt_on_error=1 exitcode=66" \
	    $(THREADS_DIR)/tests/halvane_tests --gtest_filter='$(THREADED_TESTS)'

# The sanitizer suite, then a short run of each fuzz target (FUZZ_SECONDS each, default 20).
check: sanitize
	@tools/ensure_packages.sh clang-14 libclang-rt-14-dev
	WERROR=$(WERROR) JOBS=$(JOBS) FUZZ_JOBS=1 tools/fuzz.sh

# A long fuzz run: FUZZ_SECONDS per target (default 180) with FUZZ_JOBS processes (default all
# cores). The corpus grows in build-fuzz/corpus from one run to the next.
fuzz: deps
	@tools/ensure_packages.sh clang-14 libclang-rt-14-dev
	WERROR=$(WERROR) JOBS=$(JOBS) FUZZ_JOBS=$${FUZZ_JOBS:-$(JOBS)} \
	    FUZZ_SECONDS=$${FUZZ_SECONDS:-180} tools/fuzz.sh

bench: deps
	@tools/ensure_packages.sh libbenchmark-dev
	$(call configure,$(RELEASE_DIR),$(BENCH_OPTIONS))
	cmake --build $(RELEASE_DIR) -j $(JOBS)
	@status=0; \
	if [ -x tools/bench.sh ]; then tools/bench.sh $(RELEASE_DIR) || status=1; fi; \
	tools/bench_laz.sh $(RELEASE_DIR) || status=1; \
	exit $$status

# The LAZ decoder beside laz-perf (WebAssembly, node; installed with npm under RELEASE_DIR, the
# comparison skipped without node) and meshing each LAZ beside its LAS; see docs/performance.md.
bench-laz: deps
	@tools/ensure_packages.sh libbenchmark-dev
	$(call configure,$(RELEASE_DIR),$(BENCH_OPTIONS))
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target halvane
	@tools/bench_laz.sh $(RELEASE_DIR)

format:
	@tools/ensure_packages.sh clang-format-14
	$(CLANG_FORMAT) -i $$(git ls-files '*.cpp' '*.hpp')

format-check:
	@tools/ensure_packages.sh clang-format-14
	$(CLANG_FORMAT) --dry-run -Werror $$(git ls-files '*.cpp' '*.hpp')

# The naming check of .clang-tidy over every source, test and tool (fails on a finding).
TIDY_DIR ?= build-tidy
tidy:
	@tools/ensure_packages.sh clang-tidy-14
	$(call configure,$(TIDY_DIR),-DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DHALVANE_BUILD_BENCH=OFF)
	git ls-files 'src/*.cpp' 'tests/*.cpp' 'tools/*.cpp' | grep -v '^tests/fuzz/' | \
	    xargs -P $(JOBS) -n 8 clang-tidy-14 -p $(TIDY_DIR) --quiet

clean:
	rm -rf $(BUILD_DIR) $(RELEASE_TEST_DIR) $(RELEASE_DIR) $(SANITIZE_DIR) $(THREADS_DIR) $(TIDY_DIR) build-fuzz
