# The two commands of the README: `make run` and `make test`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
GENERATOR  := $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")

.PHONY: run test soak build build-asan deps fuzz bench clean install uninstall

run: build
	cd $(BUILD)/programs && ./zyklos $(ARGS)

# The tests run in both builds, then every fuzz target for a short while.
TEST_FUZZ_SECONDS ?= 15

test: build build-asan
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) fuzz FUZZ_SECONDS=$(TEST_FUZZ_SECONDS)

# The stress tests at their full length, straight from the test programs
# (no time limit); make test runs them shortened.
SOAK_TESTS ?= *Together*:*LongRun*

soak: build
	for tests in $(BUILD)/tests/*_tests; do ZYK_SOAK=1 $$tests --gtest_filter='$(SOAK_TESTS)' || exit 1; done

build: deps
	cmake -S . -B $(BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Debug -DZYK_SANITIZE=ON -DZYK_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)

deps:
	@bash tools/install-deps.sh

FUZZ_SECONDS ?= 30
# Targets run side by side, each on a core of its own.
FUZZ_JOBS ?= 4

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZYK_FUZZ=ON -DZYK_TESTS=OFF -DZYK_BENCH=OFF
	cmake --build build-fuzz -j $(JOBS)
	ls build-fuzz/tests/fuzz/*_fuzz | xargs -P $(FUZZ_JOBS) -n 1 bash tools/run-fuzz.sh $(FUZZ_SECONDS)

bench: build
	bash tools/bench.sh $(BUILD)/bench

# For one user: the programs in one folder the user may write, links on the
# PATH, the manual pages, and the systemd user units (not enabled).
PREFIX  ?= $(HOME)/.local/share/zyklos
BINDIR  ?= $(HOME)/.local/bin
MANDIR  ?= $(HOME)/.local/share/man/man1
UNITDIR ?= $(HOME)/.config/systemd/user
INSTALL_DIRS = "$(abspath $(BUILD)/programs)" "$(abspath $(BUILD)/bin)" "$(abspath $(PREFIX))" \
	"$(abspath $(BINDIR))" "$(abspath $(MANDIR))" "$(abspath $(UNITDIR))"

install: build
	bash tools/install.sh install $(INSTALL_DIRS)

uninstall:
	bash tools/install.sh uninstall $(INSTALL_DIRS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
