#!/usr/bin/env bash
# Compiles the Windows DLL of nabrix_plugin with the mingw-w64 cross compiler (no Qt) and checks
# that it exports NabrixPluginCApiRegisterWithRegistrar by its plain name.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${VORLEN_CROSS_BUILD_DIR:-$root/build-mingw}
cxx=$(command -v x86_64-w64-mingw32-g++-posix || true)
cc=$(command -v x86_64-w64-mingw32-gcc-posix || command -v x86_64-w64-mingw32-gcc || true)
objdump=$(command -v x86_64-w64-mingw32-objdump || true)
if [ -z "$cxx" ] || [ -z "$cc" ] || [ -z "$objdump" ]; then
  echo "cross-build: the mingw-w64 tool chain is missing (run scripts/install-deps.sh)" >&2
  exit 1
fi
mkdir -p "$out"
plugin=$root/plugins/nabrix
api=$root/src/platform/plugin_api

# The ABI header must stay plain C.
"$cc" -std=c99 -pedantic -Wall -Wextra -Werror -fsyntax-only -x c "$api/vorlen_plugin_api.h"
"$cc" -std=c99 -pedantic -Wall -Wextra -Werror -fsyntax-only -I "$api" -x c "$plugin/include/nabrix_plugin_c_api.h"

# Each source compiles in parallel (through ccache when there is one); then one link.
launcher=$(command -v ccache || true)
flags=(-std=c++20 -O1 -Wall -Wextra -Werror -DNABRIX_PLUGIN_BUILDING -DUNICODE -D_UNICODE
       -I "$plugin/src" -I "$plugin/include" -I "$api")
pids=()
for src in nabrix_plugin win32_clipboard_backend nabrix_plugin_c_api; do
  $launcher "$cxx" "${flags[@]}" -c "$plugin/src/$src.cpp" -o "$out/$src.o" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
"$cxx" -shared -o "$out/nabrix_plugin.dll" "$out/nabrix_plugin.o" "$out/win32_clipboard_backend.o" \
  "$out/nabrix_plugin_c_api.o" "$plugin/nabrix_plugin.def" \
  -static -static-libgcc -static-libstdc++ -lshell32 -luser32 -lkernel32

exports=$("$objdump" -p "$out/nabrix_plugin.dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p')
if ! grep -Eq '\[ *[0-9]+\] NabrixPluginCApiRegisterWithRegistrar$' <<<"$exports"; then
  echo "cross-build: nabrix_plugin.dll does not export NabrixPluginCApiRegisterWithRegistrar by its plain name" >&2
  "$objdump" -p "$out/nabrix_plugin.dll" | sed -n '/Export/,/^$/p' >&2
  exit 1
fi
if grep -q 'Qt' < <("$objdump" -p "$out/nabrix_plugin.dll" | grep 'DLL Name'); then
  echo "cross-build: nabrix_plugin.dll depends on Qt" >&2
  exit 1
fi
echo "cross-build: $out/nabrix_plugin.dll exports NabrixPluginCApiRegisterWithRegistrar"
