# The front door: `make run` builds the tool and runs it, `make test` runs every test.
BUILD := build
JOBS := $(shell nproc)
MAKEFLAGS += --no-print-directory

.PHONY: all deps configure build run test bench fuzz native floppy dist clean

all: build

deps:
	@scripts/deps.sh

# Configured once; cmake --build configures again when CMakeLists.txt changes.
configure: deps
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -Wno-dev

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	scripts/run.sh $(BUILD)

test: build
	scripts/test.sh $(BUILD) $(JOBS)

# Only the tool and what the images, or the package, are made of.
floppy dist: configure
	@cmake --build $(BUILD) -j $(JOBS) --target $@

bench: build
	scripts/bench.sh $(BUILD)
	scripts/speed.sh $(BUILD)

fuzz: build
	scripts/fuzz.sh $(BUILD)

# The board against this machine's own CPU on fresh random programs: make native SECONDS=600
native: build
	SECONDS_=$(SECONDS) scripts/native.sh $(BUILD)

clean:
	rm -rf $(BUILD)
