"""Reads a written workbook or document back with Debian's python3-openpyxl or
python3-docx and prints what they saw as JSON: read_office.py xlsx|docx FILE.

Before the reader opens the file, every entry is unzipped and parsed as XML,
so a part that is not well-formed fails here whatever the reader tolerates."""
import json
import sys
import zipfile
import xml.etree.ElementTree as ElementTree

kind, path = sys.argv[1], sys.argv[2]
result = {"entries": []}
with zipfile.ZipFile(path) as archive:
    bad = archive.testzip()
    if bad is not None:
        sys.exit(f"damaged entry {bad}")
    for name in archive.namelist():
        ElementTree.fromstring(archive.read(name))  # raises on malformed XML
        result["entries"].append(name)

if kind == "xlsx":
    import openpyxl

    sheet = openpyxl.load_workbook(path).active
    result["sheet"] = sheet.title
    result["cells"] = [
        {"ref": cell.coordinate, "type": cell.data_type, "value": cell.value}
        for row in sheet.iter_rows()
        for cell in row
    ]
else:
    import docx

    document = docx.Document(path)
    result["paragraphs"] = [paragraph.text for paragraph in document.paragraphs]

print(json.dumps(result))
