# The two commands of the README, over CMake.
#   make run    install what is missing, build, grow the default tree
#   make test   install what is missing, build with warnings as errors, run every test
#   make bench  build and run the benchmarks
#   make render install POV-Ray too, grow a tree and render it to tree.png
#               (PARAMS=file.ini for another tree, SIZE="W H" for another size)
#   make gallery  grow and render every preset under examples/ into docs/gallery
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test build bench render gallery clean

build:
	scripts/install-deps.sh
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target sylvaxis

run: build
	$(BUILD)/sylvaxis $(ARGS)

test:
	scripts/install-deps.sh test
	cmake -S . -B $(BUILD)-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSYLVAXIS_WERROR=ON
	cmake --build $(BUILD)-test -j $(JOBS)
	cd $(BUILD)-test && ctest --output-on-failure -j $(JOBS)
	# The same suite with the extended format computed in software, and the
	# cross-check of its files against the hardware build's.
	cmake -S . -B $(BUILD)-test-software -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSYLVAXIS_WERROR=ON \
	  -DSYLVAXIS_SOFTWARE_EXTENDED=ON -DSYLVAXIS_BENCH=OFF \
	  -DSYLVAXIS_REFERENCE_EXE=$(abspath $(BUILD)-test)/sylvaxis
	cmake --build $(BUILD)-test-software -j $(JOBS)
	cd $(BUILD)-test-software && ctest --output-on-failure -j $(JOBS)

bench:
	scripts/install-deps.sh test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)
	cmake -S . -B $(BUILD)-software -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSYLVAXIS_SOFTWARE_EXTENDED=ON
	cmake --build $(BUILD)-software -j $(JOBS)
	bench/run.sh $(BUILD) $(BUILD)-software

render: build
	scripts/install-deps.sh render
	scripts/render.sh $(BUILD)/sylvaxis "$(PARAMS)" tree.png $(SIZE)

gallery: build
	scripts/install-deps.sh render
	scripts/gallery.sh $(BUILD)/sylvaxis

clean:
	rm -rf $(BUILD) $(BUILD)-test $(BUILD)-test-software $(BUILD)-software
