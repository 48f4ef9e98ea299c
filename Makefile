# The two commands of the README, and the benchmarks. Each one installs what it needs first.
JOBS ?= $(shell nproc)
WERROR := $(if $(CI),ON,OFF)
TEST_ORIGIN := https://kestmor.test
TEST_PUBKEY = $(shell base64 -w0 tests/fixtures/keys/updater-test.pub)
# The test build runs our stand-in in place of the agent program, which this project does not ship.
TEST_AGENT := $(CURDIR)/tests/fixtures/stand-in-agent/agent.mjs
# Where `make install` puts the program for this user.
PREFIX ?= $(HOME)/.local
# The builds run make below cmake; their "Entering directory" lines say nothing here.
MAKEFLAGS += --no-print-directory
# `make fuzz`: how long each fuzz target runs, and one target only (a folder name of fuzz/corpus/).
FUZZ_SECONDS ?= 60
FUZZ_TARGET ?=

.PHONY: deps test-deps build run install package test-build test try fuzz-build test-fuzz fuzz bench clean \
	test-asan test-tsan

deps:
	@bash scripts/install-deps.sh

test-deps:
	@bash scripts/install-deps.sh --tests

build: deps
	@cmake -S . -B build -DKESTMOR_BUILD_TESTS=OFF -DKESTMOR_BUILD_BENCH=OFF >/dev/null
	@cmake --build build -j $(JOBS) --target kestmor

run: build
	@bash scripts/run.sh build/kestmor

# The version's tree in $(PREFIX)/lib/kestmor/versions/<version>/, the link `current` to it, and the
# command and desktop entry through that link.
install: build
	@cmake --install build --prefix "$(PREFIX)"

# The update package: build-package/kestmor-<version>-linux-x86_64.tar.gz, one version's tree with the
# program of a Release build, stripped, and its debug part beside it (.debug). Set KESTMOR_SIGNING_KEY to
# a minisign secret key file to sign it (see scripts/make-package.sh).
package: deps
	@cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS=-g -DCMAKE_CXX_FLAGS=-g \
		-DKESTMOR_BUILD_TESTS=OFF -DKESTMOR_BUILD_BENCH=OFF >/dev/null
	@cmake --build build-package -j $(JOBS) --target kestmor
	@bash scripts/make-package.sh build-package

# The settings of every test build.
TEST_SETTINGS = -DKESTMOR_WERROR=$(WERROR) -DKESTMOR_SERVICE_ORIGIN=$(TEST_ORIGIN) \
	-DKESTMOR_UPDATER_PUBKEY=$(TEST_PUBKEY) -DKESTMOR_DEVELOPER_EXTRAS=ON -DKESTMOR_AGENT_SCRIPT=$(TEST_AGENT)

test-build: test-deps
	@cmake -S . -B build-test $(TEST_SETTINGS) >/dev/null
	@cmake --build build-test -j $(JOBS)

test: test-build
	@cd build-test && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) test-fuzz
	@$(MAKE) test-asan
	@$(MAKE) test-tsan

# The unit tests once more under the sanitizers, each in a build folder of its own that builds only them:
# build-asan (AddressSanitizer and UndefinedBehaviorSanitizer, ctest label asan) and build-tsan
# (ThreadSanitizer, label tsan). `make test` runs both.
sanitizer_of_asan := address
sanitizer_of_tsan := thread
test-asan test-tsan: test-%: test-deps
	@cmake -S . -B build-$* -DCMAKE_BUILD_TYPE=Debug -DKESTMOR_SANITIZER=$(sanitizer_of_$*) \
		-DKESTMOR_BUILD_BENCH=OFF $(TEST_SETTINGS) >/dev/null
	@cmake --build build-$* -j $(JOBS) --target kestmor_unit_tests
	@cd build-$* && ctest --output-on-failure -j $(JOBS) -L $*

# The fuzz targets build with clang in a folder of their own; `make test` replays their committed corpora
# (ctest label fuzz), `make fuzz` runs them.
fuzz-build: test-deps
	@cmake -S fuzz -B build-fuzz -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
	@cmake --build build-fuzz -j $(JOBS)

test-fuzz: fuzz-build
	@cd build-fuzz && ctest --output-on-failure -j $(JOBS) -L fuzz

fuzz: fuzz-build
	@bash scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGET)

# The test build by hand, against the stand-in service and agent, with a shell in its sandbox.
try: test-build
	@bash scripts/try.sh build-test

bench: test-deps
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKESTMOR_SERVICE_ORIGIN=$(TEST_ORIGIN) \
		-DKESTMOR_UPDATER_PUBKEY=$(TEST_PUBKEY) -DKESTMOR_AGENT_SCRIPT=$(TEST_AGENT) >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@bash bench/run.sh build-bench

clean:
	rm -rf build build-test build-bench build-package build-fuzz build-asan build-tsan
