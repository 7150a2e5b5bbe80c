# The two commands a developer needs: `make run` and `make test`.
JOBS ?= $(shell nproc)

.PHONY: deps build build-asan run test test-default test-asan fuzz bench clean

deps:
	@scripts/setup-deps

build: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

build-asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)

run: build
	./build/default/src/vandrel

test-default: build
	ctest --preset default -j $(JOBS)

test-asan: build-asan
	ctest --preset asan -j $(JOBS)

test: test-default test-asan

bench: build
	./build/default/bench/vandrel_bench

fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

clean:
	rm -rf build
