# Thin front end over the CMake presets; everything lands under build/.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BIN := build/host/bin

.PHONY: all build run test test-sanitize bench deps clean

all: build

deps:
	@tools/ensure-deps.sh

build: deps
	@cmake --preset host >/dev/null
	@cmake --build --preset host -j $(JOBS)

# Builds, then runs every program and shows what it prints (and its panel).
run: build
	@tools/run-all.sh $(BIN)

test: build
	@ctest --preset host -j $(JOBS)

# The same tests on a build with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	@cmake --preset sanitize >/dev/null
	@cmake --build --preset sanitize -j $(JOBS)
	@ctest --preset sanitize -j $(JOBS)

# Figures: simulator speed against qemu-mipsel, board time against wall time
# for every program, board time against the hardware's minimum, image sizes.
bench: build
	@tools/bench.sh build/host

clean:
	rm -rf build
