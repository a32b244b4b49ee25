#!/usr/bin/env python3
"""Reads a file back for the workbook tests and prints what they check as JSON on stdout.

  read_workbook.py xlsx <file>   every sheet: its title, its rows (each cell's value, whether it
                                 is a number, its horizontal and vertical alignment) and the
                                 width of every column that has one (by 1-based column)
  read_workbook.py csv <file>    the rows of a UTF-8 CSV file, every cell a text

Exits 1 with the reader's error on stderr when the file cannot be read.
"""

import csv
import json
import sys


def read_xlsx(path):
    import openpyxl

    book = openpyxl.load_workbook(path)
    sheets = []
    for sheet in book.worksheets:
        rows = []
        for row in sheet.iter_rows():
            cells = []
            for cell in row:
                if cell.value is None:
                    cells.append(None)
                    continue
                cells.append({
                    "value": cell.value,
                    "number": isinstance(cell.value, (int, float)),
                    "horizontal": cell.alignment.horizontal,
                    "vertical": cell.alignment.vertical,
                })
            rows.append(cells)
        widths = {}
        for dimension in sheet.column_dimensions.values():
            if dimension.customWidth and dimension.min is not None:
                for column in range(dimension.min, dimension.max + 1):
                    widths[str(column)] = dimension.width
        sheets.append({"title": sheet.title, "rows": rows, "widths": widths})
    return {"sheets": sheets}


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as f:
        return {"rows": list(csv.reader(f))}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("xlsx", "csv"):
        print(__doc__, file=sys.stderr)
        return 2
    try:
        result = read_xlsx(sys.argv[2]) if sys.argv[1] == "xlsx" else read_csv(sys.argv[2])
    except Exception as error:  # the reader's own words go to the test's output
        print(f"{type(error).__name__}: {error}", file=sys.stderr)
        return 1
    json.dump(result, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
