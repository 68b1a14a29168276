#!/usr/bin/env bash
# check_package.sh SOURCE BUILD: installs the build, and uses the result as a stranger would.
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() {
  echo "$*" >&2
  exit 1
}

cmake --install "$2" --prefix "$prefix" >/dev/null

for name in openssl cryptopp bzip2; do
  [[ -s $prefix/share/zvbase/licenses/$name.txt ]] || fail "the licence of $name is missing"
done
for dll in "$prefix"/bin/*.dll; do
  [[ $(x86_64-w64-mingw32-objdump -h "$dll") != *.debug_* ]] || fail "$dll is not stripped"
done

headers=$(x86_64-w64-mingw32-objdump -p "$prefix/bin/zvbase.dll")
exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *[0-9]*\] //p' <<<"$headers")
[[ $exports == $'Module_GetStaticList_2_zv2\nModule_IsUnlocked_2_zv2' ]] ||
  fail "zvbase.dll exports: $exports"
# infzv2.dll is loaded late, so it is not among these.
allowed='advapi32|bcrypt|comctl32|crypt32|gdi32|gdiplus|iphlpapi|kernel32|msvcrt|ntdll|ole32|user32|ws2_32'
allowed+='|libgcc_s_seh-1|libstdc\+\+-6|libwinpthread-1'
if sed -n 's/^\s*DLL Name: //p' <<<"$headers" | grep -viE "^($allowed)\.dll$"; then
  fail "zvbase.dll must not import the above"
fi

# As the README says: the toolchain file that comes with the package, and the DLLs beside the host.
consumer=$source/tests/package/consumer
cmake -S "$consumer" -B "$work/build" -G Ninja \
  --toolchain "$prefix/lib/cmake/zvbase/mingw-w64.cmake" "-DCMAKE_PREFIX_PATH=$prefix" >/dev/null
cmake --build "$work/build" -j 4
cp "$prefix"/bin/*.dll "$work/build"
digest=$(wine "$work/build/hello.exe" | tr -d '\r')
[[ "$digest  -" == "$(printf abc | sha256sum)" ]] || fail "hello printed '$digest'"

# Without zvbase.dll, the host says what it could not load.
rm "$work/build/zvbase.dll"
status=0
complaint=$(wine "$work/build/hello.exe" 2>&1 >/dev/null | tr -d '\r') || status=$?
((status == 1)) && [[ $complaint == "cannot load zvbase.dll: "*"(Windows error 126)" ]] ||
  fail "without zvbase.dll, hello ended with $status and said '$complaint'"

# Any other compiler is stopped at configure time, with the one it needs named.
status=0
output=$(cmake -S "$consumer" -B "$work/native" -G Ninja -DCMAKE_CXX_COMPILER=g++ \
  "-DCMAKE_PREFIX_PATH=$prefix" 2>&1) || status=$?
needed="zvbase needs MinGW-w64 GCC for 64-bit Windows with POSIX threads"
((status != 0)) && [[ $(tr -s ' \n' ' ' <<<"$output") == *"$needed"* ]] ||
  fail "the system compiler configured with $status: $output"

sed -n '/^```cpp$/,/^```$/{/^```/!p}' "$source/README.md" | diff - "$source/examples/hello.cpp" ||
  fail "the host in README.md is not examples/hello.cpp"
