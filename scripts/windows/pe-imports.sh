#!/usr/bin/env bash
# Shared by the bundle and its closure check: the DLLs a Windows program or library
# imports, read from its import tables (normal and delay-loaded), lower case, one a line.
#
#   source pe-imports.sh; pe_imports FILE
#   is_system_dll NAME      true for the DLLs Windows itself provides
pe_objdump="${PE_OBJDUMP:-x86_64-w64-mingw32-objdump}"
pe_here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mapfile -t pe_system_dlls < <(grep -v '^#' "$pe_here/system-dlls.txt" | grep .)

pe_imports() {
  "$pe_objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]' |
    tr -d '\r' | sort -u
}

is_system_dll() {
  local name="${1,,}" d
  # The API sets (api-ms-win-*, ext-ms-win-*) are Windows' own names for its DLLs.
  case "$name" in api-ms-win-* | ext-ms-win-*) return 0 ;; esac
  for d in "${pe_system_dlls[@]}"; do [ "$d" = "$name" ] && return 0; done
  return 1
}
