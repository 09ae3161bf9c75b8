#!/usr/bin/env python3
"""Prints what a spreadsheet user sees in a workbook: every cell with its number format,
the styles of titles and headers, widths, merged cells, filters and frozen panes."""
import datetime
import sys

import openpyxl
from openpyxl.utils import get_column_letter


def value_text(cell):
    v = cell.value
    if isinstance(v, datetime.datetime):
        if v.time() != datetime.time(0):
            return "datetime:" + v.isoformat()
        return "date:" + v.date().isoformat()
    if isinstance(v, float) and v.is_integer():
        return str(int(v))
    return repr(v) if isinstance(v, str) else str(v)


def style_text(cell):
    parts = []
    if cell.number_format != "General":
        parts.append("fmt=" + cell.number_format)
    font = cell.font
    if font.b:
        parts.append("bold")
    if font.sz and float(font.sz) != 11:
        parts.append("size=%g" % float(font.sz))
    if font.color is not None and font.color.type == "rgb" and font.color.rgb != "FF000000":
        parts.append("color=" + str(font.color.rgb))
    if cell.fill.fill_type == "solid":
        parts.append("fill=" + str(cell.fill.fgColor.rgb))
    a = cell.alignment
    if a.horizontal:
        parts.append("h=" + a.horizontal)
    if a.vertical:
        parts.append("v=" + a.vertical)
    b = cell.border.bottom
    if b is not None and b.style:
        parts.append("bottom=%s:%s" % (b.style, b.color.rgb if b.color else None))
    return " ".join(parts)


book = openpyxl.load_workbook(sys.argv[1])
props = book.properties
print("creator:", props.creator)
print("created:", props.created.isoformat() if props.created else None)
for sheet in book.worksheets:
    print("== " + sheet.title)
    print("freeze:", sheet.freeze_panes, "filter:", sheet.auto_filter.ref,
          "merged:", " ".join(str(r) for r in sheet.merged_cells.ranges))
    widths = ["%s:%s=%g" % (get_column_letter(d.min), get_column_letter(d.max), d.width)
              for _, d in sorted(sheet.column_dimensions.items()) if d.width]
    print("widths:", " ".join(widths))
    heights = ["%d=%g" % (k, d.height) for k, d in sorted(sheet.row_dimensions.items())
               if d.height]
    print("heights:", " ".join(heights))
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is None:
                continue
            line = "%s %s %s" % (cell.coordinate, value_text(cell), style_text(cell))
            print(line.rstrip())
