# The front door: `make run` builds the tool and runs it, `make test` runs every test.
BUILD := build
JOBS := $(shell nproc)
MAKEFLAGS += --no-print-directory

.PHONY: all deps build run test bench fuzz floppy dist clean

all: build

deps:
	@scripts/deps.sh

# Configured once; cmake --build configures again when CMakeLists.txt changes.
build: deps
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -Wno-dev
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	scripts/run.sh $(BUILD)

test: build
	scripts/test.sh $(BUILD) $(JOBS)

floppy: build

dist: build

bench: build
	scripts/bench.sh $(BUILD)
	scripts/speed.sh $(BUILD)

fuzz: build
	scripts/fuzz.sh $(BUILD)

clean:
	rm -rf $(BUILD)
