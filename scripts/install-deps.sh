#!/usr/bin/env bash
# Installs the Debian packages that building and testing Sylvaxis needs.
# As root it installs what is missing with apt-get; as another user it prints
# the exact command to run and fails, so nothing is attempted half way.
#   scripts/install-deps.sh          packages to build and run
#   scripts/install-deps.sh test     also the packages the tests drive
#   scripts/install-deps.sh render   also POV-Ray, to render the trees
#   scripts/install-deps.sh mesh     also tinygltf, for sylvaxis-mesh
#   scripts/install-deps.sh bench    also what the benchmarks need
#   scripts/install-deps.sh install  also tinygltf and help2man, for make install
#   scripts/install-deps.sh studio   also emscripten and node, for Sylvaxis Studio
#   scripts/install-deps.sh wind     also tinygltf and node, for the wind page
# On a machine that is still installing its own updates, it waits for the
# package manager's lock (up to ten minutes) instead of failing.
set -euo pipefail

# libpng: the preview's pictures, and the leaf images of sylvaxis-mesh.
packages=(cmake make g++ pkg-config libpng-dev libsdl2-dev nlohmann-json3-dev)
foreign=()
if [ "${1:-}" = test ] || [ "${1:-}" = render ]; then
  packages+=(povray povray-includes)
fi
if [ "${1:-}" = test ] || [ "${1:-}" = install ]; then
  # The manual pages are made from each program's --help; the test reads
  # them with man.
  packages+=(help2man man-db)
fi
if [ "${1:-}" = test ] || [ "${1:-}" = mesh ] || [ "${1:-}" = bench ] || [ "${1:-}" = install ] ||
   [ "${1:-}" = wind ]; then
  # sylvaxis-mesh writes glTF through tinygltf, --compress encodes it
  # through meshoptimizer, and JPEG images are checked by libjpeg-turbo.
  packages+=(libtinygltf-dev nlohmann-json3-dev libmeshoptimizer-dev libjpeg62-turbo-dev)
fi
if [ "${1:-}" = test ] || [ "${1:-}" = studio ] || [ "${1:-}" = bench ]; then
  # Sylvaxis Studio: the engine built by emscripten from the same sources
  # (the extended format in software; tinygltf and nlohmann/json for the
  # .glb), and npm for three.js.
  packages+=(emscripten libtinygltf-dev nlohmann-json3-dev)
  command -v npm >/dev/null || packages+=(nodejs npm)
  # The engine's libpng, zlib and meshoptimizer are built from Debian's own
  # source packages of the versions installed here (scripts/build-engine.sh),
  # so that its images and compressed meshes are the native tool's bytes:
  # the binaries they are held against, dpkg-source to unpack them, and the
  # archive's deb-src lines to fetch them by.
  packages+=(libpng-dev zlib1g-dev libmeshoptimizer-dev dpkg-dev)
  engine_sources=yes
fi
if [ "${1:-}" = wind ]; then
  # The wind page: three.js from npm.
  command -v npm >/dev/null || packages+=(nodejs npm)
fi
if [ "${1:-}" = test ] || [ "${1:-}" = bench ]; then
  # The Studio's tests and benchmark drive Debian's Chromium.
  packages+=(chromium)
fi
if [ "${1:-}" = bench ]; then
  # Google Benchmark; Xvfb for the window's row; python3 runs the tree
  # benchmark.
  packages+=(libbenchmark-dev python3 xvfb xauth)
fi
if [ "${1:-}" = test ]; then
  # The mesh's real clients: assimp, Blender (whose glTF importer needs
  # numpy) and the Khronos glTF validator, which npm installs from the
  # registry. A node that comes with its own npm is taken as it is.
  packages+=(assimp-utils blender python3-numpy)
  command -v npm >/dev/null || packages+=(nodejs npm)
  # xvfb, xauth, xdotool and x11-apps (xwd): the preview window on a virtual
  # display, its keys and its screenshot.
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev tmux python3 xvfb xauth xdotool x11-apps)
  # parallel: the forest's plan run by GNU parallel.
  packages+=(parallel)
  # clang and its runtime: the sanitizer build and the libFuzzer targets;
  # clang-format: the sources' layout is checked.
  packages+=(clang libclang-rt-14-dev clang-format)
  # The arm64 build, under qemu-user: the cross compiler, and the arm64
  # libraries it links and runs with (loader and C library from one build).
  if [ "$(dpkg --print-architecture)" != arm64 ]; then
    packages+=(g++-aarch64-linux-gnu qemu-user libpng-dev:arm64 libstdc++6:arm64)
    foreign+=(arm64)
  fi
fi

# deb-src lines beside the archive's deb lines, once, where none are given.
if [ "${engine_sources:-}" = yes ] &&
   ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  sources=/etc/apt/sources.list.d/sylvaxis-deb-src
  if [ "$(id -u)" -ne 0 ]; then
    echo "The Studio's engine needs Debian's source packages: add deb-src lines beside the" >&2
    echo "deb lines of /etc/apt/sources.list(.d), then run: sudo apt-get update" >&2
    exit 1
  fi
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$sources.sources"
  else
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$sources.list"
  fi
  apt-get -o DPkg::Lock::Timeout=600 -o APT::Lock::Timeout=600 update -q >&2
fi
# Architectures whose packages are taken too (dpkg --add-architecture).
missing_arch=()
for a in "${foreign[@]}"; do
  dpkg --print-foreign-architectures | grep -qx "$a" || missing_arch+=("$a")
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  for a in "${missing_arch[@]}"; do dpkg --add-architecture "$a"; done
  export DEBIAN_FRONTEND=noninteractive
  # Another apt or dpkg at work (a fresh machine's own updates) holds the
  # locks: wait for it rather than fail at once.
  wait_for_lock=(-o DPkg::Lock::Timeout=600 -o APT::Lock::Timeout=600)
  apt-get "${wait_for_lock[@]}" update -q >&2
  apt-get "${wait_for_lock[@]}" install -y -q --no-install-recommends "${missing[@]}" >&2
else
  echo "These Debian packages are missing. Install them with:" >&2
  for a in "${missing_arch[@]}"; do echo "  sudo dpkg --add-architecture $a" >&2; done
  [ ${#missing_arch[@]} -eq 0 ] || echo "  sudo apt-get update" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
