"""Writes the Word and Excel test documents with Debian's python3-docx and
python3-openpyxl, plus a damaged document and a zip bomb: make_office.py DIR."""
import datetime
import sys
import zipfile

import docx
import openpyxl

out = sys.argv[1]

document = docx.Document()
document.add_heading("Quarterly report", level=1)
document.add_paragraph("Sales grew in every region.")
document.add_paragraph("Привет, мир — 你好，世界")
table = document.add_table(rows=2, cols=2)
table.cell(0, 0).text = "Region"
table.cell(0, 1).text = "Total"
table.cell(1, 0).text = "North"
table.cell(1, 1).text = "1250"
document.add_paragraph("End of report.")
document.save(f"{out}/report.docx")

workbook = openpyxl.Workbook()
sales = workbook.active
sales.title = "Sales"
sales.append(["Item", "Price", "Sold on"])
sales.append(["Apple", 1.25, datetime.date(2024, 3, 15)])
sales.append(["Äpfel €", 42, datetime.datetime(2024, 12, 31, 8, 30)])
people = workbook.create_sheet("People")
people.append(["Name", "Age"])
people.append(["Ольга", 31])
people.append(["Apple", 7])  # the same text as on the first sheet: one shared string
workbook.save(f"{out}/sales.xlsx")

# A document cut off half-way, as an interrupted copy leaves it.
with open(f"{out}/report.docx", "rb") as f:
    whole = f.read()
with open(f"{out}/damaged.docx", "wb") as f:
    f.write(whole[: len(whole) // 2])

# A zip bomb: a small file whose document part unpacks to 200 MB of zeros.
with zipfile.ZipFile(f"{out}/bomb.docx", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml", "<Types/>")
    with z.open("word/document.xml", "w", force_zip64=True) as entry:
        block = b"\0" * (1 << 20)
        for _ in range(200):
            entry.write(block)
