# The two commands a developer needs: `make run` and `make test`.
JOBS ?= $(shell nproc)

.PHONY: deps build build-asan build-tsan run test test-default test-asan test-tsan fuzz bench clean

deps:
	@scripts/setup-deps

build: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

build-asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)

build-tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)

run: build
	./build/default/src/vandrel

test-default: build
	ctest --preset default -j $(JOBS)

test-asan: build-asan
	ctest --preset asan -j $(JOBS)

# The server's threaded code (and its end-to-end tests) under ThreadSanitizer.
test-tsan: build-tsan
	ctest --preset tsan -j $(JOBS)

# Each pass in turn, with its wall time, then the total.
TEST_PASSES := test-default test-asan test-tsan
test:
	@set -e; all=$$(date +%s); times=""; \
	for pass in $(TEST_PASSES); do \
	  start=$$(date +%s); \
	  $(MAKE) --no-print-directory $$pass; \
	  times="$$times$$pass: $$(( $$(date +%s) - start )) s\n"; \
	  echo "== $$pass: $$(( $$(date +%s) - start )) s"; \
	done; \
	printf "== wall time per pass\n$$times== make test: %s s\n" $$(( $$(date +%s) - all ))

bench: build
	cmake --build --preset default -j $(JOBS) --target vandrel_bench
	./build/default/bench/vandrel_bench

fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

clean:
	rm -rf build
