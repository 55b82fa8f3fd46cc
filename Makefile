# The two entry points of a fresh machine: `make build` and `make test`.
JOBS ?= $(shell nproc)

.PHONY: deps build test run clean

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRACKWYN_DIRS=
	cmake --build build -j $(JOBS)

test: deps
	cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRACKWYN_SANITIZE=ON -DBRACKWYN_BENCH=OFF -DBRACKWYN_DIRS=
	cmake --build build-test -j $(JOBS)
	cd build-test && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf build build-test

run: build
	@scripts/install-polkit-action
	@echo "Brackwyn has no application window yet; the libraries are built in build/."
