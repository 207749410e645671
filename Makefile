# pixvane: the commands of the README.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

# Debian packages the build, the tests and the benchmarks need.
DEB_PACKAGES := build-essential cmake ninja-build pkg-config \
	qt6-base-dev qt6-base-dev-tools qt6-httpserver-dev qt6-image-formats-plugins qt6-translations-l10n qt6-l10n-tools \
	libvips-dev libvips-tools libwebp-dev libjpeg62-turbo-dev webp python3 \
	xvfb xauth x11-utils xdotool fonts-noto-cjk \
	nginx-light openssl desktop-file-utils appstream \
	hyperfine imagemagick graphicsmagick time libimage-exiftool-perl libjxl-devtools \
	chromium

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# Installs those of the Debian packages $(1) that are missing (apt-get, as root or through sudo).
define install_missing
@missing=$$(for p in $(1); do \
		dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed$$' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
		echo "Installing:" $$missing; \
		$(SUDO) apt-get update && \
		DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y --no-install-recommends $$missing; \
	fi
endef

.PHONY: all deps build test run bench fuzz clean package package-check chaos

all: build

deps:
	$(call install_missing,$(DEB_PACKAGES))

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The random runs of tst_chaos, many more of them than `make test` does. Each
# failure names its seed: CHAOS_SEED=<seed> CHAOS_ROUNDS=1 replays it.
CHAOS_ROUNDS ?= 2000
CHAOS_SEED ?= $(shell date +%s)

chaos: build
	PIXVANE_CHAOS_SEED=$(CHAOS_SEED) PIXVANE_CHAOS_ROUNDS=$(CHAOS_ROUNDS) QT_QPA_PLATFORM=offscreen \
		./$(BUILD_DIR)/tests/tst_chaos

# A .deb of the install tree (CPack), its programs stripped, and its check:
# unpacked into a temporary root, run from there, desktop entry, metainfo,
# shell completion and Debian metadata validated, lintian run on it.
# The check's own tools are installed when missing.
PACKAGE_CHECK_PACKAGES := lintian zsh binutils desktop-file-utils appstream

package: build
	cd $(BUILD_DIR) && cpack -G DEB

package-check: package
	$(call install_missing,$(PACKAGE_CHECK_PACKAGES))
	./tools/check-package.sh $(BUILD_DIR)

run: build
	./$(BUILD_DIR)/src/shell/pixvane

# TASKS: some of bench/run.sh's tasks (default: all), e.g. make bench TASKS=quality
TASKS ?=

bench: build
	./bench/run.sh $(BUILD_DIR) $(TASKS)

# libFuzzer targets of our own parsers (fuzz/), built with clang in their own
# folder; each runs FUZZ_SECONDS on its seeds plus what earlier runs found.
# Crashing inputs are saved under $(FUZZ_BUILD_DIR)/findings/<target>/.
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= inifile updateanswer fileversion sniffformat
FUZZ_ARGS ?=
FUZZ_PACKAGES := clang cmake ninja-build qt6-base-dev

fuzz:
	$(call install_missing,$(FUZZ_PACKAGES)); \
	runtime=$$(clang++ -print-file-name=libclang_rt.fuzzer-$$(uname -m).a); \
	if [ ! -f "$$runtime" ]; then \
		rt=libclang-rt-$$(clang++ -dumpversion | cut -d. -f1)-dev; \
		echo "Installing:" $$rt; \
		$(SUDO) apt-get update && \
		DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y --no-install-recommends $$rt; \
	fi
	cmake -S fuzz -B $(FUZZ_BUILD_DIR) -G Ninja -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS)
	$(FUZZ_BUILD_DIR)/fuzz_seeds $(FUZZ_BUILD_DIR)/seeds
	@for t in $(FUZZ_TARGETS); do \
		mkdir -p $(FUZZ_BUILD_DIR)/corpus/$$t $(FUZZ_BUILD_DIR)/seeds/$$t $(FUZZ_BUILD_DIR)/findings/$$t; \
		dict=; [ -f fuzz/dict/$$t.dict ] && dict=-dict=fuzz/dict/$$t.dict; \
		echo "== fuzz_$$t, $(FUZZ_SECONDS) s"; \
		$(FUZZ_BUILD_DIR)/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
			-print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD_DIR)/findings/$$t/ $$dict $(FUZZ_ARGS) \
			$(FUZZ_BUILD_DIR)/corpus/$$t fuzz/corpus/$$t $(FUZZ_BUILD_DIR)/seeds/$$t || exit 1; \
	done

clean:
	rm -rf $(BUILD_DIR)
