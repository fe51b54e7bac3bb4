"""Workbook fixtures and checks for the workbook tests, through openpyxl and xlwt.

  xlhelper.py mixed DIR    writes DIR/mixed.xlsx
  xlhelper.py broken DIR   writes broken workbooks into DIR (and the good base.xlsx)
  xlhelper.py legacy DIR   writes DIR/legacy.xls, the same as DIR/legacy_named.xlsx, and
                           DIR/legacy_huge.xls with a cell in its last row and column
  xlhelper.py write DIR J  writes the workbooks of the JSON J into DIR (see write())
  xlhelper.py dump FILE    prints FILE as JSON (read from a stream, so by content)
"""
import io
import json
import re
import sys
import zipfile

import openpyxl
from openpyxl.styles import Font
import xlwt


def rewrite(path, changes, drop=()):
    """Copies the zip at path with parts replaced (name -> bytes) or dropped."""
    with zipfile.ZipFile(path) as src:
        items = [(i, src.read(i.filename)) for i in src.infolist()]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as dst:
        for info, data in items:
            if info.filename in drop:
                continue
            dst.writestr(info.filename, changes.get(info.filename, data))
        for name, data in changes.items():
            if name not in [i.filename for i, _ in items]:
                dst.writestr(name, data)


def part(path, name):
    with zipfile.ZipFile(path) as z:
        return z.read(name).decode("utf-8")


def sheet_part(path, title):
    """Part name of the sheet called title."""
    book = part(path, "xl/workbook.xml")
    rels = part(path, "xl/_rels/workbook.xml.rels")
    rid = re.search(r'<sheet[^>]*name="%s"[^>]*r:id="(rId\d+)"' % re.escape(title), book).group(1)
    target = re.search(r'<Relationship[^>]*Id="%s"[^>]*/>' % rid, rels).group(0)
    target = re.search(r'Target="([^"]+)"', target).group(1)
    return target.lstrip("/") if target.startswith("/") else "xl/" + target


def replace_cell(xml, ref, new):
    pattern = r'<c r="%s"[^>]*?(/>|>.*?</c>)' % ref
    assert re.search(pattern, xml), ref
    return re.sub(pattern, new, xml, count=1)


def add_shared_strings(path, sheet, xml, cells, strings):
    """Turns the given cells of sheet into shared-string cells (openpyxl writes inline
    strings only) and adds the shared-string part with its relationship."""
    for ref, index in cells.items():
        xml = replace_cell(xml, ref, '<c r="%s" t="s"><v>%d</v></c>' % (ref, index))
    sst = ('<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="%d" uniqueCount="%d">%s</sst>'
           % (len(strings), len(strings), "".join(strings)))
    rels = part(path, "xl/_rels/workbook.xml.rels").replace(
        "</Relationships>",
        '<Relationship Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings"'
        ' Target="sharedStrings.xml" Id="rId99"/></Relationships>')
    types = part(path, "[Content_Types].xml").replace(
        "</Types>",
        '<Override PartName="/xl/sharedStrings.xml" ContentType="application/'
        'vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
    rewrite(path, {sheet: xml.encode("utf-8"), "xl/sharedStrings.xml": sst.encode("utf-8"),
                   "xl/_rels/workbook.xml.rels": rels.encode("utf-8"),
                   "[Content_Types].xml": types.encode("utf-8")})


def make_mixed(path):
    """Two sheets, the second active, its used range from B3; shared and inline strings,
    a rich-text string, numbers, booleans, a formula with its cached value."""
    wb = openpyxl.Workbook()
    first = wb.active
    first.title = "Erste"
    first["A1"] = "only"
    first["B2"] = 7
    second = wb.create_sheet("Zweite")
    rows = [
        ["IP", "Port", "Enabled", "Note"],
        ["192.168.1.108", 37777, True, "设备"],
        ["192.168.1.109", 1.5, False, "RICH"],
        ["10.0.0.1", -3, None, "INLINE"],
        ["10.0.0.2", 40, 2, "FORMULA"],
        ["last", None, None, "end"],
    ]
    for r, values in enumerate(rows, start=3):
        for c, v in enumerate(values, start=2):
            if v is not None:
                second.cell(row=r, column=c, value=v)
    wb.active = 1
    wb.save(path)
    name = sheet_part(path, "Zweite")
    xml = part(path, name)
    xml = replace_cell(xml, "E6", '<c r="E6" t="inlineStr"><is><t>inline text</t></is></c>')
    xml = replace_cell(xml, "E7", '<c r="E7"><f>C7+2</f><v>42</v></c>')
    add_shared_strings(path, name, xml, {"B4": 0, "E5": 1}, [
        "<si><t>192.168.1.108</t></si>",
        '<si><r><t>rich </t></r><r><rPr><b/></rPr><t>text</t></r><rPh sb="0" eb="1"><t>phonetic</t></rPh></si>'])


def make_broken(dir):
    base = dir + "/base.xlsx"
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws["A1"] = "text"
    ws["B1"] = 5
    wb.save(base)
    add_shared_strings(base, "xl/worksheets/sheet1.xml", part(base, "xl/worksheets/sheet1.xml"),
                       {"A1": 0}, ["<si><t>text</t></si>"])
    raw = open(base, "rb").read()
    sheet = part(base, "xl/worksheets/sheet1.xml")

    def variant(name, changes=None, drop=()):
        path = "%s/%s.xlsx" % (dir, name)
        open(path, "wb").write(raw)
        rewrite(path, {k: v.encode("utf-8") if isinstance(v, str) else v for k, v in (changes or {}).items()}, drop)

    open(dir + "/truncated.xlsx", "wb").write(raw[: len(raw) // 2])
    variant("no_workbook", drop=("xl/workbook.xml",))
    variant("no_sheet", drop=("xl/worksheets/sheet1.xml",))
    variant("no_rels", drop=("_rels/.rels",))
    variant("string_index", {"xl/worksheets/sheet1.xml": re.sub(
        r'(<c r="A1"[^>]*t="s"[^>]*><v>)\d+(</v>)', r"\g<1>999\g<2>", sheet)})
    variant("column_beyond", {"xl/worksheets/sheet1.xml": sheet.replace('r="B1"', 'r="XFE1"')})
    variant("row_beyond", {"xl/worksheets/sheet1.xml": sheet.replace('r="B1"', 'r="B1048577"')})
    variant("huge_dimension", {"xl/worksheets/sheet1.xml": re.sub(
        r'<dimension ref="[^"]*"/>', '<dimension ref="A1:XFD1048576"/>', sheet)})
    variant("bad_style", {"xl/worksheets/sheet1.xml": sheet.replace('r="B1"', 'r="B1" s="60000"')})
    # 33 MiB of blanks inside the sheet, written in pieces.
    head, tail = sheet.encode("utf-8").split(b"<sheetData>")
    with zipfile.ZipFile(base) as src, zipfile.ZipFile(dir + "/inflates.xlsx", "w", zipfile.ZIP_DEFLATED) as dst:
        for info in src.infolist():
            if info.filename != "xl/worksheets/sheet1.xml":
                dst.writestr(info.filename, src.read(info.filename))
                continue
            with dst.open(info.filename, "w") as f:
                f.write(head + b"<sheetData>")
                blanks = b" " * (1 << 20)
                for _ in range(33):
                    f.write(blanks)
                f.write(tail)
    variant("markup", {"xl/worksheets/sheet1.xml": sheet.replace("<sheetData>", "<sheetData>" + "<x/>" * 900000)})
    variant("bad_xml", {"xl/worksheets/sheet1.xml": sheet[: len(sheet) // 2]})
    variant("deep_xml", {"xl/worksheets/sheet1.xml": sheet.replace("<sheetData>", "<sheetData>" + "<x>" * 5000 + "</x>" * 5000)})
    open(dir + "/text.xlsx", "w").write("IP,Port\n192.168.1.108,37777\n")


def make_legacy(dir):
    wb = xlwt.Workbook()
    ws = wb.add_sheet("Liste")
    ws.write(0, 0, "IP")
    ws.write(0, 1, "Port")
    ws.write(1, 0, "192.168.1.108")
    ws.write(1, 1, 37777)
    ws.write(2, 0, "设备")
    ws.write(2, 1, 1.25)
    other = wb.add_sheet("Other")
    other.write(0, 0, "x")
    wb.save(dir + "/legacy.xls")
    wb.save(dir + "/legacy_named.xlsx")
    # One cell in the last row and column: the sheet declares 65536 x 256 cells.
    huge = xlwt.Workbook()
    huge.add_sheet("Huge").write(65535, 255, "far")
    huge.save(dir + "/legacy_huge.xls")


def write(dir, spec):
    """spec: {file name: {row number: [values of columns A...]}}; null leaves a cell empty."""
    for name, rows in json.loads(spec).items():
        wb = openpyxl.Workbook()
        ws = wb.active
        for r, values in rows.items():
            for c, v in enumerate(values, start=1):
                if v is not None:
                    ws.cell(row=int(r), column=c, value=v)
        wb.save(dir + "/" + name)


def dump(path):
    data = open(path, "rb").read()
    wb = openpyxl.load_workbook(io.BytesIO(data), data_only=True)
    out = {"active": wb.sheetnames.index(wb.active.title), "sheets": []}
    for ws in wb.worksheets:
        cells = {}
        for row in ws.iter_rows():
            for c in row:
                if c.value is None and not c.font.i:
                    continue
                v = c.value
                kind = "b" if isinstance(v, bool) else "n" if isinstance(v, (int, float)) else "s" if v is not None else "-"
                color = c.font.color.rgb if c.font.color is not None and c.font.color.type == "rgb" else None
                cells[c.coordinate] = [kind, float(v) if kind == "n" else v, bool(c.font.i), color]
        widths = {k: d.width for k, d in ws.column_dimensions.items() if d.customWidth}
        out["sheets"].append({"name": ws.title, "cells": cells, "widths": widths})
    print(json.dumps(out, ensure_ascii=False))


if __name__ == "__main__":
    if sys.argv[1] == "mixed":
        make_mixed(sys.argv[2] + "/mixed.xlsx")
    elif sys.argv[1] == "broken":
        make_broken(sys.argv[2])
    elif sys.argv[1] == "legacy":
        make_legacy(sys.argv[2])
    elif sys.argv[1] == "write":
        write(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "dump":
        dump(sys.argv[2])
