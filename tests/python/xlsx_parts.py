"""Small .xlsx packages built with zipfile for the save tests, and checks on saved packages."""
import xml.etree.ElementTree as ET
import zipfile

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PR = "http://schemas.openxmlformats.org/package/2006/relationships"
CT = "http://schemas.openxmlformats.org/package/2006/content-types"
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
SML = "application/vnd.openxmlformats-officedocument.spreadsheetml"
SHEET_CT = SML + ".worksheet+xml"
MAIN_CT = SML + ".sheet.main+xml"
RELS_CT = "application/vnd.openxmlformats-package.relationships+xml"
# The parts a workbook relates to by type, as every spreadsheet program names and types them.
WORKBOOK_PARTS = {"xl/sharedStrings.xml": ("sharedStrings", SML + ".sharedStrings+xml"),
                  "xl/styles.xml": ("styles", SML + ".styles+xml"),
                  "xl/metadata.xml": ("sheetMetadata", SML + ".sheetMetadata+xml")}


def content_types(overrides):
    """A content types part: the two Defaults every package declares and an Override per {name: type}."""
    return (DECL + f'<Types xmlns="{CT}"><Default Extension="rels" ContentType="{RELS_CT}"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            + "".join(f'<Override PartName="{n}" ContentType="{t}"/>' for n, t in overrides.items()) + "</Types>")


# For packages written part by part under the conventional names: the workbook, up to 32 worksheets,
# four comments parts and the parts the workbook relates to.
CONTENT_TYPES = content_types({"/xl/workbook.xml": MAIN_CT,
                               **{f"/xl/worksheets/sheet{i}.xml": SHEET_CT for i in range(1, 33)},
                               **{f"/xl/comments{i}.xml": SML + ".comments+xml" for i in range(1, 5)},
                               **{"/" + name: t for name, (_, t) in WORKBOOK_PARTS.items()}})


def rels(*items):
    """(Id, Type, Target[, extra attributes]); a Type without a scheme is an Office document one."""
    body = "".join(f'<Relationship Id="{i}" Type="{t if "://" in t else R + "/" + t}" Target="{g}"{"".join(extra)}/>'
                   for i, t, g, *extra in items)
    return DECL + f'<Relationships xmlns="{PR}">{body}</Relationships>'


def package(sheets, *, workbook_tail="", extra_parts=None, sheet_rels=None, overrides=None, workbook_rels=(),
            main=MAIN, rel_ns=R, root_attrs=None):
    """A workbook whose sheets are {name: worksheet body (the text inside the worksheet element)}.
    `sheet_rels` gives {sheet index: [(Id, Type, Target), ...]}; `overrides` more content types;
    `workbook_rels` more (Id, Type, Target) of the workbook; `main`/`rel_ns` the namespaces (Strict
    packages use others). Shared strings, styles and cell metadata among `extra_parts` under their
    usual names are related to the workbook and typed unless the arguments already do so."""
    sheet_rels = sheet_rels or {}
    extra_parts = extra_parts or {}
    overrides = dict(overrides or {})
    workbook_rels = list(workbook_rels)
    for name, (kind, content_type) in WORKBOOK_PARTS.items():
        if name not in extra_parts:
            continue
        if not any(t.endswith("/" + kind) or t == kind for _, t, *_ in workbook_rels):
            workbook_rels.append((f"rIdWb{kind}", rel_ns + "/" + kind, name.removeprefix("xl/")))
        overrides.setdefault("/" + name, content_type)
    root = root_attrs or f'xmlns="{main}" xmlns:r="{rel_ns}"'
    parts = {
        "_rels/.rels": rels((("rId1", rel_ns + "/officeDocument", "xl/workbook.xml"))),
        "xl/workbook.xml": DECL + f'<workbook {root}><sheets>' + "".join(
            f'<sheet name="{n}" sheetId="{i + 1}" r:id="rId{i + 1}"/>' for i, n in enumerate(sheets))
            + f"</sheets>{workbook_tail}</workbook>",
        "xl/_rels/workbook.xml.rels": rels(*[(f"rId{i + 1}", rel_ns + "/worksheet", f"worksheets/sheet{i + 1}.xml")
                                             for i in range(len(sheets))], *workbook_rels),
    }
    for i, body in enumerate(sheets.values()):
        parts[f"xl/worksheets/sheet{i + 1}.xml"] = DECL + f"<worksheet {root}>{body}</worksheet>"
        if i in sheet_rels:
            parts[f"xl/worksheets/_rels/sheet{i + 1}.xml.rels"] = rels(*sheet_rels[i])
    parts.update(extra_parts)
    types = {"/xl/workbook.xml": MAIN_CT}
    types.update({f"/xl/worksheets/sheet{i + 1}.xml": SHEET_CT for i in range(len(sheets))})
    types.update(overrides)
    parts["[Content_Types].xml"] = content_types(types)
    return parts


def write(path, parts):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts.items():
            z.writestr(name, data)
    return str(path)


def parse_every_part(path):
    """Every XML part of the package parsed (raises on the first that is not well-formed); {name: root}."""
    roots = {}
    with zipfile.ZipFile(path) as z:
        for name in z.namelist():
            if name.endswith((".xml", ".rels", ".vml")):
                try:
                    roots[name] = ET.fromstring(z.read(name))
                except ET.ParseError as e:
                    raise AssertionError(f"{name} is not well-formed: {e}") from None
    return roots


def part_text(path, name):
    with zipfile.ZipFile(path) as z:
        return z.read(name).decode("utf-8")
