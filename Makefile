# The entry points of a fresh machine: `make run` (install what is missing,
# build, start Brackwyn) and `make test` (install, build with the
# sanitizers, run the tests). `make install` puts the application under
# PREFIX (default ~/.local); polkit reads Brackwyn's authorization rule only
# from its system folder, so the install prints the one command (with sudo)
# that registers it there, unless it is registered already.
JOBS ?= $(shell nproc)
PREFIX ?= $(HOME)/.local

.PHONY: deps build test run install clean

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRACKWYN_DIRS=
	cmake --build build -j $(JOBS)

test: deps
	cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRACKWYN_SANITIZE=ON -DBRACKWYN_BENCH=OFF -DBUILD_SHARED_LIBS=ON -DBRACKWYN_DIRS=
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
