# shellcheck shell=bash
# Cross-builds OpenSSL, Crypto++ and libbz2 from Debian's source packages, and pugixml, which only
# the benchmarks link as a baseline. Sourced by ./dev.
#
# The result is cached under a hash of this file, so changing a recipe builds anew.

TARGET=x86_64-w64-mingw32
LIBRARIES=$CACHE/libraries-$(sha256sum <"${BASH_SOURCE[0]}" | cut -c1-12)

# Downloads the four tarballs into the current folder. apt gets a state of its own, with source
# entries derived from the machine's Debian entries, so the machine's configuration stays as it is.
fetch_sources() {
  mkdir -p apt/parts apt/lists/partial apt/cache/archives/partial
  local entries=(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)'
    'Created-By: Packages' 'Origin: Debian' 'Component: main')
  [[ -n $("${entries[@]}") ]] || quietly as_root apt-get update || true
  "${entries[@]}" | sort -u |
    sed 's|^|deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] |' >apt/sources.list
  local apt=(apt-get -o "Dir::Etc::SourceList=$PWD/apt/sources.list"
    -o "Dir::Etc::SourceParts=$PWD/apt/parts" -o "Dir::State::Lists=$PWD/apt/lists"
    -o "Dir::Cache=$PWD/apt/cache" -o Acquire::Retries=3)
  quietly "${apt[@]}" update
  quietly "${apt[@]}" source --tar-only openssl libcrypto++ bzip2 pugixml
}

# unpack PACKAGE: unpacks the package's upstream tarball into a folder of that name.
unpack() {
  local tarball
  tarball=$(find . -maxdepth 1 -name "$1_*.orig.tar.*" ! -name '*.asc')
  mkdir "$1"
  tar -xf "$tarball" -C "$1" --strip-components=1
}

# The triple DES of SSL 3.0 peers from before AES is among the suites that OpenSSL counts as weak;
# which of them are offered is the library's own choice.
build_openssl() {
  say "building OpenSSL (once, about a minute)"
  unpack openssl
  quietly env -C openssl ./Configure mingw64 "--cross-compile-prefix=$TARGET-" "--prefix=$1" \
    --libdir=lib --openssldir=/ssl no-shared no-module no-tests no-comp no-engine no-dso \
    no-autoload-config enable-ssl3 enable-ssl3-method enable-weak-ssl-ciphers
  quietly make -C openssl -j "$JOBS" build_libs
  quietly make -C openssl install_dev
  cp openssl/LICENSE.txt "$1/licenses/openssl.txt"
}

# Every function starts on a line of the cache, so that the speed of its loops does not depend on
# where the linker happens to put it in the library or in a program.
build_cryptopp() {
  say "building Crypto++ (once, about a minute)"
  unpack libcrypto++
  quietly make -C libcrypto++ -j "$JOBS" static "CXX=$TARGET-g++-posix" "AR=$TARGET-ar" \
    "RANLIB=$TARGET-ranlib" "CXXFLAGS=-O3 -DNDEBUG -ffunction-sections -falign-functions=64"
  mkdir "$1/include/cryptopp"
  cp libcrypto++/*.h "$1/include/cryptopp"
  cp libcrypto++/libcryptopp.a "$1/lib"
  cp libcrypto++/License.txt "$1/licenses/cryptopp.txt"
}

build_bzip2() {
  say "building libbz2"
  unpack bzip2
  local units=(blocksort huffman crctable randtable compress decompress bzlib)
  quietly env -C bzip2 "$TARGET-gcc-posix" -O2 -fexceptions -DBZ_NO_STDIO -c "${units[@]/%/.c}"
  env -C bzip2 "$TARGET-ar" rcs "$1/lib/libbz2.a" "${units[@]/%/.o}"
  cp bzip2/bzlib.h "$1/include"
  cp bzip2/LICENSE "$1/licenses/bzip2.txt"
}

# Kept apart from the product's libraries, and its licence with them, since nothing ships it.
build_pugixml() {
  say "building pugixml"
  unpack pugixml
  mkdir -p "$1/bench/include" "$1/bench/lib"
  quietly "$TARGET-g++-posix" -O2 -DNDEBUG -c pugixml/src/pugixml.cpp -o pugixml.o
  "$TARGET-ar" rcs "$1/bench/lib/libpugixml.a" pugixml.o
  cp pugixml/src/pugixml.hpp pugixml/src/pugiconfig.hpp "$1/bench/include"
}

build_libraries() {
  [[ ! -e $LIBRARIES/complete ]] || return 0
  rm -rf "$LIBRARIES"
  mkdir -p "$LIBRARIES"/{include,lib,licenses,work}
  cd "$LIBRARIES/work"
  say "fetching the sources of OpenSSL, Crypto++, libbz2 and pugixml"
  fetch_sources
  build_bzip2 "$LIBRARIES"
  build_cryptopp "$LIBRARIES"
  build_openssl "$LIBRARIES"
  build_pugixml "$LIBRARIES"
  cd "$LIBRARIES"
  rm -rf work
  touch complete
}

ensure_libraries() {
  [[ -e $LIBRARIES/complete ]] || with_lock libraries build_libraries
}
