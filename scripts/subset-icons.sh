#!/usr/bin/env bash
# subset-icons.sh FONTAWESOME_DIR OUT_DIR SOURCE...
# Writes the Font Awesome web fonts (solid and regular, woff2) cut down to the icons the source
# files name (every "fa-NAME" whose class gives a glyph in Font Awesome's style sheets, v4 names
# included), so a page downloads a few kB instead of the 180 kB of the whole faces. Without
# pyftsubset (Debian package fonttools) or with no icon found, the whole fonts are copied.
set -euo pipefail
fa=$1
out=$2
shift 2
mkdir -p "$out"
fonts=(fa-solid-900.woff2 fa-regular-400.woff2)

codes=()
for name in $(grep -hoE 'fa-[a-z0-9]+(-[a-z0-9]+)*' "$@" | sort -u); do
  # ".fa-search {\n  --fa: "\f002"; }" and the v4 names' ".fa.fa-refresh {\n  --fa: ..."
  while read -r code; do
    [ -n "$code" ] && codes+=("U+$code")
  done < <(grep -h -A1 -E "^\.(fa\.)?${name} \{" "$fa/css/fontawesome.css" "$fa/css/v4-shims.css" |
             grep -oE -- '--fa: "\\[0-9a-f]+"' | grep -oE '[0-9a-f]+"$' | tr -d '"')
done

if ! command -v pyftsubset >/dev/null || ((${#codes[@]} == 0)); then
  echo "subset-icons: pyftsubset or icon names missing, the whole icon fonts are used" >&2
  for f in "${fonts[@]}"; do cp "$fa/webfonts/$f" "$out/$f"; done
  exit 0
fi
unicodes=$(printf '%s\n' "${codes[@]}" | sort -u | paste -sd, -)
for f in "${fonts[@]}"; do
  if pyftsubset "$fa/webfonts/$f" --unicodes="$unicodes" --flavor=woff2 --output-file="$out/$f.tmp"; then
    mv "$out/$f.tmp" "$out/$f"
  else  # e.g. python3-brotli missing: woff2 cannot be written
    echo "subset-icons: pyftsubset failed, the whole $f is used" >&2
    rm -f "$out/$f.tmp"
    cp "$fa/webfonts/$f" "$out/$f"
  fi
done
echo "subset-icons: $(printf '%s\n' "${codes[@]}" | sort -u | wc -l) icons kept"
