# The two commands of a fresh machine: `make run` (boot the application on real firmware
# under QEMU) and `make test` (every test suite). Both install what is missing first.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
FIRMWARE_BUILD := build/firmware
HOST_BUILD := build/host
BENCH_HOST_BUILD := build/bench-host
RUN_USB := build/run/usb-stick
RUN_SERVED := build/run/served

# Build settings given on the command line (make image CLOUD_DOWNLOAD_HOST=...) reach CMake;
# one not given is taken out of the build folder's cache, so that it takes its default again
# instead of what an earlier make was given.
SETTINGS := $(foreach s,CLOUD_DOWNLOAD_HOST CLOUD_SERVICE_HOST CLOUD_SIGNING_KEY CLOUD_DOWNLOAD_CONNECTIONS CLOUD_RELEASE,$(if $($(s)),-D$(s)=$($(s)),-U$(s)))

.PHONY: all deps image host test run terminal-size bench fuzz clean

all: image

deps:
	@tools/install-deps

image: deps
	cmake -S . -B $(FIRMWARE_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/Aarch64Uefi.cmake $(SETTINGS)
	cmake --build $(FIRMWARE_BUILD) -j$(JOBS)
	@echo "Firmware image: $(FIRMWARE_BUILD)/CloudServices.efi"

host: deps
	cmake -S . -B $(HOST_BUILD) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ $(SETTINGS)
	cmake --build $(HOST_BUILD) -j$(JOBS)

test: image host
	ctest --test-dir $(HOST_BUILD) --output-on-failure -j$(JOBS)

# The machine of a family with every menu entry, the test applications served at the
# paths the download-and-run entries fetch, and a test recovery ISO signed with the
# development key at those of the recovery entries. The terminal must show the 80x25 screen
# whole: one too small is asked to grow, or refused, before the build.
run: terminal-size image
	@mkdir -p $(RUN_USB)/MorvexLog
	@tools/make-served-apps --apps $(FIRMWARE_BUILD) $(RUN_SERVED)
	@tools/make-recovery-iso --loader $(FIRMWARE_BUILD)/TestLoader.efi $(RUN_SERVED)
	@echo "Booting on QEMU; the USB stick holds $(RUN_USB), so debug logging is on;"
	@echo "the web server serves $(RUN_SERVED)."
	tools/run-qemu --image $(FIRMWARE_BUILD)/CloudServices.efi --usb $(RUN_USB) --serve $(RUN_SERVED) \
	  --bios-version 000KT1 --prior-boot 1,1
	@echo "The debug log is in $(RUN_USB)/MorvexLog/boot.log"

terminal-size:
	@tools/run-qemu --check-terminal

# The performance figures (bench/): the simulator's in a Release host build of their own, the
# emulated PC's with the firmware build; a table at the end. No figure fails it. BENCH_BASELINE=DIR
# (another firmware build) has its downloader measured beside this one's.
bench: image
	cmake --build $(FIRMWARE_BUILD) -j$(JOBS) --target TestAppBench HttpReference
	cmake -S . -B $(BENCH_HOST_BUILD) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=Release $(SETTINGS)
	cmake --build $(BENCH_HOST_BUILD) -j$(JOBS) --target bench_host
	bench/run-bench --host-build $(BENCH_HOST_BUILD) --firmware-build $(FIRMWARE_BUILD) \
	  $(if $(BENCH_BASELINE),--baseline-build $(BENCH_BASELINE))

# Long runs of the fuzz targets (fuzz/), FUZZ_SECONDS each, one after the other; what they
# find stays in the host build's corpus and findings folders (fuzz/run-fuzz-target).
FUZZ_SECONDS ?= 600
# Every fuzz/<name>.cpp is a target, as fuzz/CMakeLists.txt builds them.
FUZZ_TARGETS := $(sort $(basename $(notdir $(wildcard fuzz/*.cpp))))
fuzz: host
	@for name in $(FUZZ_TARGETS); do \
	  echo "fuzz_$$name: $(FUZZ_SECONDS) s"; \
	  fuzz/run-fuzz-target --seconds $(FUZZ_SECONDS) $(HOST_BUILD)/fuzz/fuzz_$$name \
	    $(HOST_BUILD)/fuzz/corpus/$$name fuzz/corpus/$$name || exit 1; \
	done

clean:
	rm -rf $(FIRMWARE_BUILD) $(HOST_BUILD) $(BENCH_HOST_BUILD) build/run
