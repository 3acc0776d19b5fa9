#!/usr/bin/env bash
# Makes the documents the reading tests read, each with a real writer:
# make_documents.sh DIR. Word and Excel files by Debian's python3-docx and
# python3-openpyxl, a presentation and a PDF with non-Latin text by npm's
# pptxgenjs and pdfkit (installed by scripts/setup), plain-text PDFs by
# Debian's enscript and ghostscript.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$1"
rm -rf "$out"
mkdir -p "$out"

/usr/bin/python3 "$here/make_office.py" "$out"
NODE_PATH="$here/node_modules" node "$here/make_others.js" "$out" /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf

printf 'Plain text in a PDF.\nSecond line of the letter.\n' >"$out/letter.txt"
enscript -q -B -o "$out/letter.ps" "$out/letter.txt"
ps2pdf "$out/letter.ps" "$out/letter.pdf"
ps2pdf -sOwnerPassword=owner -sUserPassword=secret "$out/letter.ps" "$out/locked.pdf"
# A page with nothing to select on it.
printf '%%!PS\nnewpath 100 100 moveto 300 300 lineto stroke showpage\n' >"$out/drawing.ps"
ps2pdf "$out/drawing.ps" "$out/drawing.pdf"
rm -f "$out/letter.ps" "$out/drawing.ps" "$out/letter.txt"
touch "$out/.complete"
