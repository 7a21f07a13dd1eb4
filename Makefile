# The front door: `make run` builds the tool and runs it, `make test` runs every test.
BUILD := build
JOBS := $(shell nproc)
MAKEFLAGS += --no-print-directory

.PHONY: all deps distdeps configure distconfigure build run test bench picture fuzz native sst floppy dist clean

all: build

# Everything the board and the tests need; distdeps only what the tool, the images and the
# package are made with.
deps:
	@scripts/deps.sh
distdeps:
	@scripts/deps.sh --dist

# Configured once; cmake --build configures again when CMakeLists.txt changes. A build first
# configured for the images alone is configured again once the test toolchain is there.
CACHE := $(BUILD)/CMakeCache.txt
configure: deps
	@[ -f $(CACHE) ] && ! grep -q '^UNMIRROR_TESTS:INTERNAL=OFF' $(CACHE) || cmake -S . -B $(BUILD) -Wno-dev
distconfigure: distdeps
	@[ -f $(CACHE) ] || cmake -S . -B $(BUILD) -Wno-dev

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	scripts/run.sh $(BUILD)

test: build
	scripts/test.sh $(BUILD) $(JOBS)

# Only the tool and what the images, or the package, are made of.
floppy dist: distconfigure
	@cmake --build $(BUILD) -j $(JOBS) --target $@

# The README's pictures of the board's screen, taken by the board.
picture: build
	scripts/picture.sh $(BUILD)

bench: build
	scripts/bench.sh $(BUILD)
	scripts/speed.sh $(BUILD)
	scripts/bootbench.sh $(BUILD)

# The board's 8086 and 286 on every state of ../shared/sst, recorded from the real chips.
sst: build
	$(BUILD)/sst 8086 ../shared/sst/8086
	$(BUILD)/sst 286 ../shared/sst/286

# libFuzzer on the board, and the board against this machine's own CPU on fresh random
# programs, each for SECONDS (60 by default): make fuzz SECONDS=600, make native SECONDS=600.
fuzz: build
	SECONDS_=$(SECONDS) scripts/fuzz.sh $(BUILD)

native: build
	SECONDS_=$(SECONDS) scripts/native.sh $(BUILD)

clean:
	rm -rf $(BUILD)
