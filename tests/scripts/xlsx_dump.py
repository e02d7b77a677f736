#!/usr/bin/env python3
"""Prints every cell of the first sheet of an .xlsx, one line per cell:
row, column, type (n number, s text, d date-time), value, number format;
tab separated, UTF-8. Used by the export tests to read a workbook back."""
import sys

import openpyxl


def main(path):
    wb = openpyxl.load_workbook(path)
    out = [f"sheets\t{len(wb.worksheets)}"]
    ws = wb.worksheets[0]
    for row in ws.iter_rows():
        for cell in row:
            v = cell.value
            if v is None:
                continue
            if cell.is_date:
                kind, text = "d", v.strftime("%Y-%m-%d %H:%M:%S")
            elif isinstance(v, (int, float)) and not isinstance(v, bool):
                kind, text = "n", repr(float(v))
            else:
                kind, text = "s", str(v).replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
            out.append(f"{cell.row}\t{cell.column}\t{kind}\t{text}\t{cell.number_format}")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
