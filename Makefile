# Thin wrapper around CMake; see README.md.
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc)
CMAKE ?= cmake
# Where `make install` puts the programs, their pages and the library; DESTDIR stages it.
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all build demo test bench fuzz install uninstall package clean pictures terminals

all: build

CONFIGURE_BUILD = $(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=Release -DPXG_TESTS=OFF -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null

build:
	$(CONFIGURE_BUILD)
	$(CMAKE) --build build -j $(JOBS)

# As `make && sudo make install`: build/ is configured again only for another prefix, so
# an install as root after a build leaves no root-owned files there but the manifest, the
# record of the folders it made and the pkg-config file.
install:
	@grep -qsx 'CMAKE_INSTALL_PREFIX:PATH=$(PREFIX)' build/CMakeCache.txt || $(CONFIGURE_BUILD)
	$(CMAKE) --build build -j $(JOBS)
	DESTDIR="$(DESTDIR)" $(CMAKE) --install build

# Removes what the last `make install` put (build/install_manifest.txt); give it the same
# DESTDIR.
uninstall:
	DESTDIR="$(DESTDIR)" $(CMAKE) --build build --target uninstall

# A .deb of the same, for /usr, in build-package/.
package:
	$(CMAKE) -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DPXG_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
	$(CMAKE) --build build-package -j $(JOBS)
	rm -f build-package/pxgconv_*.deb  # one .deb, also after a change of version
	cd build-package && cpack -G DEB

demo: build
	@sh examples/demo.sh build/pxgconv

# The README's pictures, made again from the programs (PICTURES chooses where).
PICTURES ?= examples/pictures
pictures: build
	sh examples/pictures.sh build $(PICTURES)

# Every test, built with AddressSanitizer and UBSan.
test:
	$(CMAKE) -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DPXG_SANITIZE=ON >/dev/null
	$(CMAKE) --build build-test -j $(JOBS)
	cd build-test && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

# The threads of the conversion in blocks under ThreadSanitizer.
.PHONY: tsan
tsan:
	$(CMAKE) -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
	$(CMAKE) --build build-tsan -j $(JOBS) --target block_conversion_test
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -R '^BlockConversionTest[.]'

bench:
	$(CMAKE) -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPXG_TESTS=OFF -DPXG_BENCH=ON >/dev/null
	$(CMAKE) --build build-bench -j $(JOBS)
	sh bench/run.sh build-bench

# Bounded fuzzing run; FUZZ_SECONDS sets the time per target.
FUZZ_SECONDS ?= 60
fuzz:
	CXX=clang++ $(CMAKE) -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPXG_TESTS=OFF -DPXG_FUZZ=ON >/dev/null
	$(CMAKE) --build build-fuzz -j $(JOBS)
	sh fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build build-test build-bench build-fuzz build-package build-tsan

# pxgcon and pxgscreen in xterm and kitty under Xvfb, typed on with xdotool; SHOTS=DIR
# keeps screenshots of what they showed.
SHOTS ?=
terminals: build
	bash tests/terminals/run.sh build $(SHOTS)
