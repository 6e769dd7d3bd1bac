#!/usr/bin/env bash
# The closure check of the Windows bundle: every .exe and .dll in the unpacked bundle
# imports only DLLs that lie beside the programs (the folder Windows looks in first,
# also for the plugins in the subfolders) or that Windows itself provides. Prints each
# missing import and exits 1 when there is one.
#
#   scripts/windows/check-closure.sh FOLDER|ZIP
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/pe-imports.sh"
what="${1:?usage: check-closure.sh FOLDER|ZIP}"
work=""
trap '[ -n "$work" ] && rm -rf "$work"' EXIT
if [ -f "$what" ]; then
  zip="$(realpath "$what")"
  work="$(mktemp -d)"
  (cd "$work" && cmake -E tar xf "$zip")
  what="$work"
fi
# The programs' folder: where Pelloran.exe is.
top="$(dirname "$(find "$what" -name Pelloran.exe -print -quit)")"
[ -f "$top/Pelloran.exe" ] || { echo "check-closure.sh: no Pelloran.exe in $1" >&2; exit 1; }
declare -A shipped=()
for f in "$top"/*; do shipped["$(basename "${f,,}")"]=1; done
missing=0 checked=0
while IFS= read -r -d '' file; do
  checked=$((checked + 1))
  while IFS= read -r dll; do
    [ -n "$dll" ] || continue
    if [ -z "${shipped[$dll]:-}" ] && ! is_system_dll "$dll"; then
      echo "missing: ${file#"$top"/} imports $dll"
      missing=$((missing + 1))
    fi
  done < <(pe_imports "$file")
done < <(find "$top" \( -iname '*.exe' -o -iname '*.dll' \) -print0)
echo "closure: $checked programs and libraries checked, $missing imports missing"
[ "$missing" -eq 0 ]
