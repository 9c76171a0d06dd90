# The two commands a new user types: `make run` and `make test`.
BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test bench fuzz fuzz-configure fuzz-replay tsan install deb screenshots clean

all: build

deps:
	@./scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -x $(BUILD)/bin/Clipwerk ]; then \
	  exec $(BUILD)/bin/Clipwerk; \
	else \
	  echo "Clipwerk: the window program is not built yet; clipwerk-cli and the libraries are."; \
	fi

# A test that hangs fails after 15 minutes where it sets no time limit of its own.
test: build
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 900 -j $(JOBS)

bench: build
	@if [ -x bench/run ]; then bench/run $(BUILD); else echo "no benchmarks yet"; fi

# libFuzzer targets, built with clang in their own tree.
fuzz: fuzz-configure
	@cmake --build build-fuzz -j $(JOBS)

fuzz-configure: deps
	@cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DCLIPWERK_FUZZ=ON -DCLIPWERK_GUI=OFF >/dev/null

# Every fuzz target once over its committed corpus under ASan and UBSan, no fuzzing time;
# a sanitizer report fails it. Builds only the fuzz programs. .ci/run calls it after
# `make test`.
fuzz-replay: fuzz-configure
	@cmake --build build-fuzz -j $(JOBS) --target fuzz_targets
	@cd build-fuzz && ctest --output-on-failure -j $(JOBS) -L fuzz-replay

# The threaded code under ThreadSanitizer, in its own tree.
tsan: deps
	@cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCLIPWERK_TSAN=ON -DCLIPWERK_GUI=OFF >/dev/null
	@cmake --build build-tsan -j $(JOBS)
	@cd build-tsan && ctest --output-on-failure -j $(JOBS) -L tsan

# make install [PREFIX=~/.local] [DESTDIR=stage]: the programs, libtagloom, the desktop
# entry, the icons, Setting.ini and the manual (default prefix /usr/local).
install: build
	@cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

# make deb: $(BUILD)/clipwerk_<version>_<arch>.deb, for apt install ./clipwerk_*.deb.
deb: build
	@cd $(BUILD) && cpack -G DEB >/dev/null && ls clipwerk_*.deb

# Pictures of every panel (idle), of a run in progress and of an error box, in English and
# Japanese, into $(BUILD)/screenshots, and the same at scale 2 (a dense screen) into
# $(BUILD)/screenshots/scale2. The manual's pictures in resources/manual are the English
# ones at scale 1.
screenshots: build
	@for scale in 1 2; do \
	  out=$(BUILD)/screenshots; [ $$scale = 1 ] || out=$$out/scale$$scale; \
	  for lang in C ja_JP.UTF-8; do \
	    QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=$$scale LANG=$$lang LC_ALL= LC_MESSAGES= \
	      $(BUILD)/bin/Clipwerk --screenshots $$out tests/data 2>/dev/null || exit 1; \
	  done; \
	done; echo "screenshots in $(BUILD)/screenshots and $(BUILD)/screenshots/scale2"

clean:
	@rm -rf $(BUILD) build-fuzz build-tsan
