# The two entry points of a fresh machine: `make build` and `make test`.
JOBS ?= $(shell nproc)

.PHONY: deps build test bench clean

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j $(JOBS)

test: deps
	cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRACKWYN_SANITIZE=ON -DBRACKWYN_BENCH=OFF
	cmake --build build-test -j $(JOBS)
	cd build-test && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf build build-test
