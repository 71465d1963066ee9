# The two commands of a fresh machine: `make run` (boot the application on real firmware
# under QEMU) and `make test` (every test suite). Both install what is missing first.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
FIRMWARE_BUILD := build/firmware
HOST_BUILD := build/host
RUN_USB := build/run/usb-stick

# Build settings given on the command line (make image CLOUD_DOWNLOAD_HOST=...) reach CMake.
SETTINGS := $(foreach s,CLOUD_DOWNLOAD_HOST CLOUD_SERVICE_HOST CLOUD_SIGNING_KEY,$(if $($(s)),-D$(s)=$($(s))))

.PHONY: all deps image host test run clean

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

run: image
	@mkdir -p $(RUN_USB)/MorvexLog
	@echo "Booting on QEMU; the USB stick holds $(RUN_USB), so debug logging is on."
	tools/run-qemu --usb $(RUN_USB)
	@echo "The debug log is in $(RUN_USB)/MorvexLog/boot.log"

clean:
	rm -rf $(FIRMWARE_BUILD) $(HOST_BUILD) build/run
