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

# Pages in legacy charsets, encoded by Debian's iconv: for each label,
# charset-LABEL.html declares it in a <meta> (the page as saved to disk),
# charset-LABEL.txt is the bare text (its charset known only from the
# server's Content-Type), and charset-LABEL.utf8 is the same page in UTF-8.
while IFS='|' read -r label encoder text; do
  page="<html><head><meta charset=\"$label\"><title>$label</title></head><body><p>$text</p></body></html>"
  printf '%s\n' "$page" >"$out/charset-$label.utf8"
  printf '%s\n' "$page" | iconv -f UTF-8 -t "$encoder" >"$out/charset-$label.html"
  printf '%s\n' "$text" | iconv -f UTF-8 -t "$encoder" >"$out/charset-$label.txt"
done <<'CHARSETS'
shift_jis|SHIFT_JIS|日本語のページです。カタカナ「テスト」と漢字、半角ｶﾅ。
euc-jp|EUC-JP|日本語のページです。ひらがなと漢字。
gbk|GBK|简体中文的网页，包含汉字和标点。
gb2312|GB2312|这是一个简体中文页面。
gb18030|GB18030|中文页面：汉字与标点。
big5|BIG5|繁體中文的網頁，包含漢字。
euc-kr|EUC-KR|한국어 웹 페이지입니다.
koi8-r|KOI8-R|Русский текст на странице.
windows-1251|CP1251|Русский текст: ёлка, Ёж, №5.
iso-8859-2|ISO-8859-2|Zażółć gęślą jaźń.
iso-8859-7|ISO-8859-7|Ελληνικό κείμενο.
CHARSETS
touch "$out/.complete"
