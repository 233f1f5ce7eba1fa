"""save_workbook_fast of a loaded package that holds one small sheet and one image part, with a 1 MB
and with a 50 MB image, next to copying the package file itself (the floor of any save that keeps the
image: its bytes have to be written once). The image is copied raw from the source archive, never
inflated or deflated again, so the save must not cost more than the copy of its bytes: the 50 MB
save should stay within the 1 MB save plus about the 50 MB file copy, far below deflating the image
once more (printed for scale). Medians of a few runs."""
import os
import shutil
import tempfile
import timing
import zipfile
import zlib

import vorpane

RUNS = 5
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PACKAGE_REL = "http://schemas.openxmlformats.org/package/2006/relationships"


def build(path, image_bytes):
    rels = (f'<Relationships xmlns="{PACKAGE_REL}">'
            f'<Relationship Id="rId1" Type="{REL}/worksheet" Target="worksheets/sheet1.xml"/>'
            f'<Relationship Id="rId2" Type="{REL}/image" Target="media/image1.png"/></Relationships>')
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", '<Types xmlns="http://schemas.openxmlformats.org/package/2006/'
                   'content-types"><Default Extension="png" ContentType="image/png"/></Types>')
        z.writestr("xl/workbook.xml", f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>'
                   '<sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels", rels)
        z.writestr("xl/worksheets/sheet1.xml", f'<worksheet xmlns="{MAIN}"><sheetData>'
                   + "".join(f'<row r="{r}"><c r="A{r}"><v>{r}</v></c></row>' for r in range(1, 101))
                   + "</sheetData></worksheet>")
        # Random bytes, stored as a PNG usually is: deflating them again would take far longer
        # than copying them.
        z.writestr(zipfile.ZipInfo("xl/media/image1.png"), os.urandom(image_bytes))


def median_seconds(fn):
    return timing.median_seconds(fn, RUNS)


with tempfile.TemporaryDirectory() as tmp:
    figures = {}
    for mb in (1, 50):
        source = os.path.join(tmp, f"image{mb}.xlsx")
        build(source, mb * 1_000_000)
        vm = vorpane.load_workbook(source)
        target = os.path.join(tmp, f"out{mb}.xlsx")
        figures[mb] = (median_seconds(lambda: vm.save_workbook_fast(target)),
                       median_seconds(lambda: shutil.copyfile(source, target + ".copy")))
    for mb, (save, copy) in figures.items():
        print(f"save of a loaded package with a {mb:2} MB image: {save * 1e3:8.1f} ms"
              f"   (reference: file copy {copy * 1e3:7.1f} ms)")
    image = os.urandom(50_000_000)
    deflate = median_seconds(lambda: zlib.compress(image, 1))
    growth = figures[50][0] - figures[1][0]
    print(f"growth from 1 MB to 50 MB: {growth * 1e3:8.1f} ms, file copy of 49 MB more: "
          f"{(figures[50][1] - figures[1][1]) * 1e3:7.1f} ms")
    print(f"for scale: deflating the 50 MB image at level 1: {deflate * 1e3:8.1f} ms")
