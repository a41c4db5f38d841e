# The two commands of the README, over CMake.
#   make run    install what is missing, build, grow the default tree
#   make test   install what is missing, build with warnings as errors, run every test
#   make bench  build and run the benchmarks
#   make fuzz   fuzz every fuzz target for FUZZ_SECONDS (default 60) with clang
#   make render install POV-Ray too, grow a tree and render it to tree.png
#               (PARAMS=file.ini for another tree, SIZE="W H" for another size)
#   make gallery  grow and render every preset under examples/ into docs/gallery
#   make mesh   install tinygltf too, grow a tree and convert it to tree.glb
#               (PARAMS=file.ini for another tree, FORMAT=gltf, obj or inc for
#               another format, OPTIONS="--sides=12 ..." for sylvaxis-mesh)
#   make install  build the three programs and libsylvaxis and install them,
#               a manual page each, the presets, the library's header and
#               sylvaxis.pc under PREFIX (default /usr/local), into DESTDIR
#               when it is given
#   make forest grow a small forest in forest/ and render it to forest.png
#               (PARAMS=file.ini for other trees, COUNT=N of them, SIZE="W H")
#   make studio build Sylvaxis Studio (the engine in WebAssembly) and serve it
#               at http://127.0.0.1:8000/ (PORT=N for another port)
#   make npm    build the npm package sylvaxis (the engine in WebAssembly) and
#               pack it: $(BUILD)-npm/sylvaxis-VERSION.tgz
#   make wind   grow a tree, convert it with --wind and serve the page that
#               sways it (examples/wind/) at http://127.0.0.1:8000/
#               (PARAMS=file.ini for another tree, PORT=N for another port)
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
FORMAT ?= glb

COUNT ?= 16
PREFIX ?= /usr/local
PORT ?= 8000

.PHONY: run test build bench fuzz render gallery mesh forest install studio wind npm clean

build:
	scripts/install-deps.sh
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSYLVAXIS_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS) --target sylvaxis

run: build
	$(BUILD)/sylvaxis $(ARGS)

test:
	scripts/install-deps.sh test
	cmake -S . -B $(BUILD)-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSYLVAXIS_WERROR=ON \
	  -DSYLVAXIS_STUDIO_DIR=$(abspath $(BUILD)-test)/studio
	cmake --build $(BUILD)-test -j $(JOBS)
	# Sylvaxis Studio, once: its engine and page are tested in this build only.
	scripts/build-studio.sh $(BUILD)-test/studio
	cd $(BUILD)-test && ctest --output-on-failure -j $(JOBS)
	# The same suite with the extended format computed in software, and the
	# cross-check of its files against the hardware build's; built as Release,
	# so that every build type is built with warnings as errors.
	cmake -S . -B $(BUILD)-test-software -DCMAKE_BUILD_TYPE=Release -DSYLVAXIS_WERROR=ON \
	  -DSYLVAXIS_SOFTWARE_EXTENDED=ON -DSYLVAXIS_BENCH=OFF \
	  -DSYLVAXIS_REFERENCE_EXE=$(abspath $(BUILD)-test)/sylvaxis
	cmake --build $(BUILD)-test-software -j $(JOBS)
	cd $(BUILD)-test-software && ctest --output-on-failure -j $(JOBS)
	# The same suite with AddressSanitizer and UBSan, built by clang (when
	# there is one) so that the fuzz targets run over their corpus too.
	cmake -S . -B $(BUILD)-test-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSYLVAXIS_WERROR=ON \
	  -DSYLVAXIS_SANITIZE=ON -DSYLVAXIS_BENCH=OFF \
	  $$(command -v clang++ >/dev/null && echo -DCMAKE_CXX_COMPILER=clang++)
	cmake --build $(BUILD)-test-asan -j $(JOBS)
	cd $(BUILD)-test-asan && ctest --output-on-failure -j $(JOBS)
	# The threads under ThreadSanitizer (clang): the threading layer's own
	# tests, the grower's pipeline and the mesh batches on it, the runs of the
	# program that fault in every stage, and the library's calls, two at once
	# on the host's threads among them.
	cmake -S . -B $(BUILD)-test-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSYLVAXIS_WERROR=ON \
	  -DSYLVAXIS_TSAN=ON -DSYLVAXIS_BENCH=OFF \
	  $$(command -v clang++ >/dev/null && echo -DCMAKE_CXX_COMPILER=clang++)
	cmake --build $(BUILD)-test-tsan -j $(JOBS) --target sylvaxis sylvaxis_tests sylvaxis-mesh \
	  sylvaxis_mesh_tests sylvaxis_api_tests
	cd $(BUILD)-test-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) \
	  -R '^(Threads|WriteBehind|Pipeline|Growth|RecordBatches|FaultMatrix|HostileParameters|GrowCall|MeshCall)[.]'
	# arm64, whose long double is not the x87 format (the extended format in
	# software): the program alone, cross-built and run under qemu-user, on the
	# default tree at 1, 2 and 8 threads against the golden files and on a
	# hundred drawn trees against the hardware build.
	cmake -S . -B $(BUILD)-test-arm64 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSYLVAXIS_WERROR=ON \
	  -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/aarch64-linux-gnu.cmake) -DSYLVAXIS_BENCH=OFF \
	  -DSYLVAXIS_REFERENCE_EXE=$(abspath $(BUILD)-test)/sylvaxis
	cmake --build $(BUILD)-test-arm64 -j $(JOBS) --target sylvaxis
	cd $(BUILD)-test-arm64 && ctest --output-on-failure -j $(JOBS)

# Fuzzes each target for FUZZ_SECONDS (all at once), with clang.
fuzz:
	scripts/install-deps.sh test
	cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DSYLVAXIS_BENCH=OFF
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target sylvaxis_fuzz
	tests/fuzz/fuzz.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

bench:
	scripts/install-deps.sh bench
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSYLVAXIS_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)
	cmake -S . -B $(BUILD)-software -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSYLVAXIS_SOFTWARE_EXTENDED=ON
	cmake --build $(BUILD)-software -j $(JOBS)
	scripts/build-studio.sh $(BUILD)-studio
	bench/run.sh $(BUILD) $(BUILD)-software $(BUILD)-studio

render: build
	scripts/install-deps.sh render
	scripts/render.sh $(BUILD)/sylvaxis "$(PARAMS)" tree.png $(SIZE)

gallery: build
	scripts/install-deps.sh render
	scripts/gallery.sh $(BUILD)/sylvaxis

mesh: build
	scripts/install-deps.sh mesh
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSYLVAXIS_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS) --target sylvaxis-mesh
	scripts/mesh.sh $(BUILD) "$(PARAMS)" tree.$(FORMAT) $(OPTIONS)
forest: build
	cmake --build $(BUILD) -j $(JOBS) --target sylvaxis-forest
	scripts/install-deps.sh render
	scripts/forest.sh $(BUILD)/sylvaxis-forest "$(PARAMS)" $(COUNT) forest.png $(SIZE)

# PREFIX and DESTDIR reach cmake byte for byte: taken unexpanded
# ($(value)), so a `$` stays a `$`, and handed over in the environment, so
# that the shell reads no `$`, backtick, quote, blank or line end in them.
install: export SYLVAXIS_INSTALL_PREFIX := $(value PREFIX)
install: export SYLVAXIS_INSTALL_DESTDIR := $(value DESTDIR)
install:
	@case "$$SYLVAXIS_INSTALL_PREFIX$$SYLVAXIS_INSTALL_DESTDIR" in *\\*) \
	  echo "make install: PREFIX and DESTDIR cannot hold a backslash: cmake --install reads it as a /, so the files would go elsewhere" >&2; \
	  exit 1;; esac
	scripts/install-deps.sh install
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSYLVAXIS_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS) --target sylvaxis sylvaxis-mesh sylvaxis-forest sylvaxis_man \
	  sylvaxis_shared sylvaxis_static
	DESTDIR="$$SYLVAXIS_INSTALL_DESTDIR" cmake --install $(BUILD) --prefix "$$SYLVAXIS_INSTALL_PREFIX"

# Builds the Studio's site into $(BUILD)-studio/site and serves it.
studio:
	scripts/install-deps.sh studio
	scripts/build-studio.sh $(BUILD)-studio
	node scripts/serve-studio.mjs $(BUILD)-studio/site $(PORT)

# The npm package, packed from a build of the engine into $(BUILD)-npm.
npm:
	scripts/install-deps.sh studio
	scripts/build-npm.sh $(BUILD)-npm

# Builds the wind page into $(BUILD)-wind/site and serves it.
wind: build
	scripts/install-deps.sh wind
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSYLVAXIS_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS) --target sylvaxis-mesh
	scripts/wind-page.sh $(BUILD) "$(PARAMS)" $(BUILD)-wind
	node scripts/serve-studio.mjs $(BUILD)-wind/site $(PORT)

clean:
	rm -rf $(BUILD) $(BUILD)-test $(BUILD)-test-software $(BUILD)-software $(BUILD)-test-asan \
	  $(BUILD)-test-tsan $(BUILD)-test-arm64 $(BUILD)-fuzz $(BUILD)-studio $(BUILD)-wind
