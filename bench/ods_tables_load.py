"""load_workbook on .ods files of many tiny tables (one number cell each), written with zipfile, next
to zipfile merely inflating content.xml and counting its tables: the floor a load stands on. The
tables are counted at three sizes, so that a cost growing faster than the table count shows as a
rising time per table. Figures are the best of a few runs; the aim is a flat time per table."""
import os
import sys
import tempfile
import zipfile

import timing

RUNS = 3
SIZES = (1_000, 2_000, 4_000)
NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"')


def write_ods(path, tables):
    body = "".join(f'<table:table table:name="T{i}"><table:table-row>'
                   f'<table:table-cell office:value-type="float" office:value="{i}"/>'
                   "</table:table-row></table:table>" for i in range(tables))
    content = f'<office:document-content {NS}><office:body><office:spreadsheet>{body}</office:spreadsheet></office:body></office:document-content>'
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("mimetype", "application/vnd.oasis.opendocument.spreadsheet", compress_type=zipfile.ZIP_STORED)
        z.writestr("content.xml", content, compress_type=zipfile.ZIP_DEFLATED)


def floor(path):
    with zipfile.ZipFile(path) as z:
        return z.read("content.xml").count(b"<table:table ")


def main():
    import vorpane
    with tempfile.TemporaryDirectory() as folder:
        print(f"{'tables':>8} {'floor ms':>9} {'load ms':>9} {'us/table':>9} {'x floor':>8}")
        for tables in SIZES:
            path = os.path.join(folder, f"t{tables}.ods")
            write_ods(path, tables)
            assert floor(path) == tables
            base = timing.best_seconds(lambda: floor(path), RUNS)
            load = timing.best_seconds(lambda: vorpane.load_workbook(path), RUNS)
            print(f"{tables:>8} {base * 1e3:>9.1f} {load * 1e3:>9.1f} {load / tables * 1e6:>9.1f} {load / base:>8.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
