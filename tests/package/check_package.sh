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

cmake -S "$source/tests/package/consumer" -B "$work/build" -G Ninja \
  --toolchain "$source/cmake/mingw-w64.cmake" "-DCMAKE_PREFIX_PATH=$prefix" \
  "-DCMAKE_RUNTIME_OUTPUT_DIRECTORY=$prefix/bin" >/dev/null
cmake --build "$work/build" -j 4
digest=$(wine "$prefix/bin/hello.exe" | tr -d '\r')
[[ "$digest  -" == "$(printf abc | sha256sum)" ]] || fail "hello printed '$digest'"

sed -n '/^```cpp$/,/^```$/{/^```/!p}' "$source/README.md" | diff - "$source/examples/hello.cpp" ||
  fail "the host in README.md is not examples/hello.cpp"
