# The entry points of a fresh machine: `make run` (install what is missing,
# build, start Brackwyn) and `make test` (install, build with the
# sanitizers, run the tests). `make install` puts the application under
# PREFIX (default ~/.local); polkit reads Brackwyn's authorization rule only
# from its system folder, so the install prints the one command (with sudo)
# that registers it there, unless it is registered already.
JOBS ?= $(shell nproc)
PREFIX ?= $(HOME)/.local

.PHONY: deps build bench test run install clean

deps:
	@scripts/install-deps

# The application alone, with its desktop entry and polkit rule: a
# newcomer's first command builds no test and no benchmark (`make test`
# and `make bench` build those). It compiles as unity builds too: cold, the
# application then takes about 40 % of the compiler time it takes source by
# source.
build: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRACKWYN_TESTS=OFF -DBRACKWYN_BENCH=OFF -DBRACKWYN_DIRS= \
	  -DCMAKE_UNITY_BUILD=ON
	cmake --build build -j $(JOBS)

# The benchmarks (bench/), in the application's own optimised build folder.
bench: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRACKWYN_TESTS=OFF -DBRACKWYN_BENCH=ON -DBRACKWYN_DIRS= \
	  -DCMAKE_UNITY_BUILD=ON
	cmake --build build -j $(JOBS)

# The test configuration compiles as unity builds (cmake/UnityBuild.cmake)
# with line tables for debug information (-g1: the sanitizers' reports still
# name file and line, at a fraction of the compile time and disk of -g).
test: deps
	cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRACKWYN_SANITIZE=ON -DBRACKWYN_BENCH=OFF -DBUILD_SHARED_LIBS=ON -DBRACKWYN_DIRS= \
	  -DCMAKE_UNITY_BUILD=ON -DCMAKE_CXX_FLAGS_DEBUG=-g1
	cmake --build build-test -j $(JOBS)
	cd build-test && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

install: build
	cmake --install build --prefix "$(PREFIX)"

clean:
	rm -rf build build-test

run: build
	@scripts/install-polkit-action
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "Brackwyn needs a graphical session: no display is set (DISPLAY or WAYLAND_DISPLAY). It is built in build/bin/brackwyn."; \
	  exit 1; \
	fi
	build/bin/brackwyn
