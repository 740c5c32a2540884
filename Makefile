# Thin front end over the CMake presets; everything lands under build/.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build run test test-sanitize bench deps clean

all: build

deps:
	@tools/ensure-deps.sh

# Quiet: warnings and errors only, progress on one terminal line (tools/build.sh).
build: deps
	@tools/build.sh host $(JOBS)

# Builds, then runs every program of the build's list (build/host/programs.txt)
# and shows what it prints (and its panel).
run: build
	@tools/run-all.sh build/host

test: build
	@ctest --preset host -j $(JOBS)

# The same tests on a build with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	@tools/build.sh sanitize $(JOBS)
	@ctest --preset sanitize -j $(JOBS)

# Figures: simulator speed against qemu-mipsel, board time against wall time
# for every program, board time against the hardware's minimum, image sizes.
bench: build
	@tools/bench.sh build/host

clean:
	rm -rf build
