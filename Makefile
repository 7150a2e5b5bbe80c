# The two commands a developer needs: `make run` and `make test`.
JOBS ?= $(shell nproc)
# Each test takes two of ctest's slots, one waiting on a child's time-out
# takes one (tests/CMakeLists.txt): JOBS tests compute at once, and a
# waiting test runs beside them.
CTEST_JOBS = $(shell echo $$((2 * $(JOBS) + 1)))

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
	ctest --preset default -j $(CTEST_JOBS)

test-asan: build-asan
	ctest --preset asan -j $(CTEST_JOBS)

# The server's threaded code (and its end-to-end tests) under ThreadSanitizer.
test-tsan: build-tsan
	ctest --preset tsan -j $(CTEST_JOBS)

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
