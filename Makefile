# Mivelo: lossless MPEG audio editor.
#   make run    install deps, build, start the program (FILE=x.mp3 opens that file)
#   make test   install deps, build, run every test (also under ASan+UBSan), and
#               build once as a packager would (Release)
#   make bench  benchmarks against the peer tools
#   make fuzz   fuzz every parser for a bounded time each (FUZZ_SECONDS)
#   make fault  kill -9, concurrency and failing-call campaigns on saves

JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
RELEASE_BUILD ?= build-release
FUZZ_SECONDS ?= 60
FILE ?=

.PHONY: all deps build run test test-plain test-asan test-release bench fuzz fuzz-build fault format clean

all: build

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIVELO_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/src/mivelo $(if $(FILE),"$(FILE)")

test-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DMIVELO_SANITIZE=ON -DMIVELO_BENCH=OFF -DMIVELO_WERROR=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The optimiser of a Release build finds warnings the other builds do not;
# building it here keeps a packager's build warning-free.
test-release: deps
	cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release -DMIVELO_WERROR=ON
	cmake --build $(RELEASE_BUILD) -j $(JOBS)
	rm -rf $(RELEASE_BUILD)/staged
	DESTDIR=$(CURDIR)/$(RELEASE_BUILD)/staged cmake --install $(RELEASE_BUILD) --prefix /usr
	$(RELEASE_BUILD)/staged/usr/bin/mivelo-cli --help >/dev/null

test: test-plain test-asan test-release

bench: build
	scripts/install-deps bench
	bench/run-bench $(BUILD)

fault: build
	scripts/install-deps bench
	bench/make-hour $(BUILD)/bench-data hour-cbr -b 128
	bench/fault-kill $(BUILD) $(BUILD)/bench-data 100
	bench/fault-concurrency $(BUILD) $(BUILD)/bench-data 100
	bench/fault-calls $(BUILD) $(BUILD)/bench-data

# Every parser's fuzz target (the list is fuzz/CMakeLists.txt's), side by
# side, FUZZ_SECONDS each.
fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIVELO_FUZZ=ON -DMIVELO_BENCH=OFF -DMIVELO_WERROR=ON -DMIVELO_FUZZ_SECONDS=$(FUZZ_SECONDS)

fuzz: fuzz-build
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_run

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(RELEASE_BUILD)
