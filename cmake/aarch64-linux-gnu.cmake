# Cross builds for arm64 on a Debian machine of another CPU, with Debian's
# g++-aarch64-linux-gnu and the arm64 libraries of the multiarch folders
# (libpng-dev:arm64, with `dpkg --add-architecture arm64`). Headers that hold
# no code for one CPU (Boost's) are the machine's own.
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The programs run under qemu-user with the machine's own arm64 libraries
# (libc6:arm64, libstdc++6:arm64), whose loader and C library come from one
# build. Not with -L /usr/aarch64-linux-gnu: that takes the loader of the
# cross compiler's own C library, while the loader still finds libpng's C
# library in the multiarch folder, a later build whose private layout of the
# loader's data differs (its list of cached thread stacks lies 8 bytes
# further on); the start of a second thread then walks that list forever.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)
