"""Queued chart, drawing and pivot-cache edits: the checks and messages of the Vm methods."""
import zipfile

import pytest

import vorpane
from vorpane import Vm
from xlsx_parts import CONTENT_TYPES

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
CHART = "xl/charts/chart1.xml"
DRAWING = "xl/drawings/drawing1.xml"
CACHE = "xl/pivotCache/pivotCacheDefinition1.xml"


@pytest.fixture
def book(tmp_path):
    path = tmp_path / "book.xlsx"
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("xl/workbook.xml", f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>'
                   f'<sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   f'<Relationship Id="rId1" Type="{REL}/worksheet" Target="worksheets/sheet1.xml"/>'
                   '</Relationships>')
        z.writestr("xl/worksheets/sheet1.xml", f'<worksheet xmlns="{MAIN}"><sheetData>'
                   '<row r="1"><c r="A1"><v>1</v></c></row></sheetData></worksheet>')
        # The parts the edits aim at: an edit of a part the package lacks is refused when queued.
        for part in (CHART, DRAWING, CACHE):
            z.writestr(part, "<x/>")
    return vorpane.load_workbook(str(path))


# One call per method, with valid arguments, and the loaded-workbook message of its family.
CALLS = [
    ("set_chart_style", (CHART, 3), "chart style"),
    ("set_chart_title", (CHART, "T"), "chart title"),
    ("set_chart_axis_title", (CHART, 0, "T"), "chart axis title"),
    ("set_chart_legend_position", (CHART, "tr"), "chart legend position"),
    ("set_chart_legend_overlay", (CHART, True), "chart legend overlay"),
    ("set_chart_series_formulas", (CHART, 0, None, "Data!A1"), "chart series"),
    ("set_chart_series_name_formula", (CHART, 0, "Data!A1"), "chart series"),
    ("set_chart_series_cache", (CHART, 0, ["a", ""], ("1.5", "-2", "1e3", ".5", "1.", "1e-400")), "chart series cache"),
    ("set_chart_series_marker_symbol", (CHART, 0, "circle"), "chart series marker"),
    ("set_chart_series_marker_size", (CHART, 0, 72), "chart series marker"),
    ("set_chart_series_smooth", (CHART, 99, True), "chart series"),
    ("set_chart_series_invert_if_negative", (CHART, 0, False), "chart series"),
    ("set_chart_series_deleted", (CHART, 0, True), "chart series"),
    ("set_chart_series_fill_color", (CHART, 0, "#00ff7f"), "chart series"),
    ("set_chart_series_line_color", (CHART, 0, "A1B2C3"), "chart series"),
    ("set_chart_data_labels_show_value", (CHART, True), "chart data-label"),
    ("set_chart_data_labels_show_category", (CHART, True), "chart data-label"),
    ("set_chart_data_labels_show_series_name", (CHART, True), "chart data-label"),
    ("set_chart_data_labels_show_percent", (CHART, True), "chart data-label"),
    ("set_chart_data_labels_show_leader_lines", (CHART, True), "chart data-label"),
    ("set_chart_data_labels_show_bubble_size", (CHART, True), "chart data-label"),
    ("set_chart_data_labels_show_legend_key", (CHART, True), "chart data-label"),
    ("set_chart_data_labels_position", (CHART, " ctr "), "chart data-label"),
    ("set_chart_data_labels_number_format", (CHART, "0.0"), "chart data-label"),
    ("set_chart_data_labels_separator", (CHART, ", "), "chart data-label"),
    ("set_drawing_anchor", (DRAWING, 0, 1, 1, 1, 1), "drawing anchor"),
    ("set_drawing_shape_name", (DRAWING, 0, "n"), "drawing shape"),
    ("set_drawing_shape_description", (DRAWING, 0, ""), "drawing shape"),
    ("set_drawing_shape_title", (DRAWING, 0, ""), "drawing shape"),
    ("set_drawing_shape_text", (DRAWING, 0, ""), "drawing shape"),
    ("set_drawing_shape_text_run", (DRAWING, 0, 1, "r"), "drawing shape"),
    ("set_drawing_shape_hidden", (DRAWING, 0, True), "drawing shape"),
    ("set_drawing_shape_rotation", (DRAWING, 0, 359), "drawing shape"),
    ("set_drawing_shape_flip", (DRAWING, 0, None, False), "drawing shape"),
    ("set_drawing_shape_fill", (DRAWING, 0, "#1f2e3d"), "drawing shape"),
    ("set_drawing_shape_line_color", (DRAWING, 0, "801F2E3D"), "drawing shape"),
    ("set_drawing_shape_line_width", (DRAWING, 0, 1584), "drawing shape"),
    ("set_drawing_shape_line_dash", (DRAWING, 0, " sysdashdot "), "drawing shape"),
    ("set_drawing_shape_geometry", (DRAWING, 0, "ROUNDRECT"), "drawing shape"),
    ("set_pivot_worksheet_source", (CACHE, "DATA", None), "Pivot source"),
    ("set_pivot_cache_refresh_on_load", (CACHE, True), "Pivot cache"),
    ("set_pivot_cache_field_caption", (CACHE, 2, "c"), "Pivot cache"),
]


@pytest.mark.parametrize("name,args,kind", CALLS)
def test_each_method_queues_on_a_loaded_workbook_only(book, name, args, kind):
    assert getattr(book, name)(*args) is None
    with pytest.raises(ValueError) as info:
        getattr(Vm(), name)(*args)
    assert str(info.value) == f"{kind} edits require a loaded XLSX/XLSM workbook"


@pytest.mark.parametrize("name,args,kind", CALLS)
def test_each_method_checks_its_part_path(book, name, args, kind):
    part = args[0]
    bad = part.replace("xl/", "XL/")
    expected = {CHART: "chart_part must be an xl/charts/*.xml path",
                DRAWING: "drawing_part must be an xl/drawings/*.xml path",
                CACHE: "cache_part must be an xl/pivotCache/*.xml path"}[part]
    for path in (bad, part[:-4] + ".XML", "xl/drawings/_rels/drawing1.xml" if part == DRAWING else part + "x"):
        with pytest.raises(ValueError) as info:
            getattr(book, name)(path, *args[1:])
        assert str(info.value) == expected


REFUSED = [
    ("set_chart_style", (CHART, 49), "chart style must be in the range 1..=48"),
    ("set_chart_title", (CHART, "x" * 16385 + "\n"), "chart title must be at most 16384 bytes"),
    ("set_chart_title", (CHART, "a\nb"), "chart title contains a control character"),
    ("set_chart_axis_title", (CHART, 1, "\x85"),
     "chart axis title must be at most 16KiB and contain no control characters"),
    ("set_chart_legend_position", (CHART, " r"), "chart legend position must be one of b, tr, r, l, t"),
    ("set_chart_legend_position", (CHART, "TR"), "chart legend position must be one of b, tr, r, l, t"),
    ("set_chart_series_formulas", (CHART, 0, None, None), "at least one chart series formula is required"),
    ("set_chart_series_formulas", (CHART, 0, "", "A"), "chart categories formula must be 1..=16384 bytes"),
    ("set_chart_series_formulas", (CHART, 0, "A", "\t"), "chart values formula contains a control character"),
    ("set_chart_series_name_formula", (CHART, 0, ""), "chart series name formula must be 1..=16384 bytes"),
    ("set_chart_series_name_formula", (CHART, 0, "a\x7f"), "chart series name formula contains a control character"),
    ("set_chart_series_cache", (CHART, 0, None, None), "at least one chart series cache is required"),
    ("set_chart_series_cache", (CHART, 0, ["\t"] * 16385, None), "chart category cache has too many points"),
    ("set_chart_series_cache", (CHART, 0, ["a\tb"], None), "chart category cache contains an invalid point"),
    ("set_chart_series_cache", (CHART, 0, None, ["1", "x" * 16385]), "chart value cache contains an invalid point"),
    *[("set_chart_series_cache", (CHART, 0, None, ["1", p]), "chart value cache points must be finite numbers")
      for p in ("abc", "", "inf", "-NaN", "Infinity", "1e400", " 1", "..5", "1e", "+-1", "0x10")],
    ("set_chart_series_marker_symbol", (CHART, 0, "Circle"), "chart marker symbol is not a supported DrawingML value"),
    ("set_chart_series_marker_symbol", (CHART, 0, "auto"), "chart marker symbol is not a supported DrawingML value"),
    ("set_chart_series_marker_size", (CHART, 0, 1), "chart marker size must be in the range 2..=72"),
    ("set_chart_series_fill_color", (CHART, 0, "00ff7f80"), "chart series fill color must be a 6-digit RGB hex string"),
    ("set_chart_series_line_color", (CHART, 0, "##00ff7f"), "chart series line color must be a 6-digit RGB hex string"),
    ("set_chart_data_labels_position", (CHART, "Ctr"),
     "chart data-label position must be one of bestFit, b, ctr, inBase, inEnd, l, outEnd, r, t"),
    ("set_chart_data_labels_number_format", (CHART, "   "),
     "chart data-label number format must be 1..=4096 bytes without control characters"),
    ("set_chart_data_labels_separator", (CHART, "\n"),
     "chart data-label separator must be 1..=1024 bytes without control characters"),
    ("set_drawing_anchor", (DRAWING, 0, 5, 0, 4, 1), "drawing anchor cells must be 1-based and non-zero"),
    ("set_drawing_anchor", (DRAWING, 0, 5, 1, 4, 1), "drawing anchor end cell must not precede start cell"),
    ("set_drawing_shape_name", (DRAWING, 0, ""),
     "drawing shape name must be 1..=16KiB and contain no control characters"),
    ("set_drawing_shape_text", (DRAWING, 0, "a\nb"),
     "drawing shape text must be at most 16KiB and contain no control characters"),
    ("set_drawing_shape_rotation", (DRAWING, 0, 360), "drawing shape rotation must be an integer in 0..=359 degrees"),
    ("set_drawing_shape_rotation", (DRAWING, 0, -1), "drawing shape rotation must be an integer in 0..=359 degrees"),
    ("set_drawing_shape_flip", (DRAWING, 0, None, None), "at least one drawing shape flip value is required"),
    ("set_drawing_shape_fill", (DRAWING, 0, "1F2E3"),
     "drawing shape fill must be a 6-digit RGB or 8-digit ARGB hex string"),
    ("set_drawing_shape_line_color", (DRAWING, 0, "#"),
     "drawing shape line color must be a 6-digit RGB or 8-digit ARGB hex string"),
    *[("set_drawing_shape_line_width", (DRAWING, 0, w), "drawing shape line width must be finite and in 0..=1584 points")
      for w in (1584.5, -1.0, float("inf"), float("nan"))],
    ("set_drawing_shape_line_dash", (DRAWING, 0, "longDash"),
     "drawing shape line dash is not a valid DrawingML preset dash"),
    ("set_drawing_shape_geometry", (DRAWING, 0, "smileyFace"), "drawing shape geometry is not a supported preset"),
    ("set_pivot_worksheet_source", (CACHE, None, None), "at least one Pivot worksheet source field is required"),
    ("set_pivot_worksheet_source", (CACHE, "x" * 32, None), "Pivot worksheet source sheet must be 1..=31 bytes"),
    ("set_pivot_worksheet_source", (CACHE, "   ", None), "Pivot worksheet source sheet must be 1..=31 bytes"),
    ("set_pivot_worksheet_source", (CACHE, "a\tb", None), "Pivot worksheet source sheet contains a control character"),
    ("set_pivot_worksheet_source", (CACHE, " Data", "A1"), "Pivot worksheet source sheet ' Data' not found"),
    ("set_pivot_worksheet_source", (CACHE, "Data", ""), "Pivot worksheet source ref must be a valid A1 range"),
    ("set_pivot_worksheet_source", (CACHE, None, "A1:\tB2"), "Pivot worksheet source ref must be a valid A1 range"),
    ("set_pivot_cache_field_caption", (CACHE, 0, ""),
     "Pivot cache field caption must be 1..=16KiB and contain no control characters"),
]


@pytest.mark.parametrize("name,args,message", REFUSED)
def test_refused_arguments(book, name, args, message):
    with pytest.raises(ValueError) as info:
        getattr(book, name)(*args)
    assert str(info.value) == message


def test_conversions_fail_before_the_checks():
    vm = Vm()  # no workbook: a ValueError would mean the conversion came second
    with pytest.raises(OverflowError):
        vm.set_chart_style(CHART, -1)
    with pytest.raises(OverflowError):
        vm.set_drawing_shape_rotation(DRAWING, 0, 2**31)
    with pytest.raises(TypeError):
        vm.set_chart_series_cache(CHART, 0, "abc", None)
    with pytest.raises(TypeError):
        vm.set_chart_series_cache(CHART, 0, None, [1.5])
    with pytest.raises(TypeError):
        vm.set_chart_series_formulas(CHART, 0, None)  # values must be passed, even as None
    with pytest.raises(TypeError):
        vm.add_chart(DRAWING, "line", "a", "b", from_row=None)


def test_new_charts_are_numbered_and_take_series(book):
    assert book.add_chart(DRAWING, "Line", "Data!$A$1", "Data!A1") == "xl/charts/chart-new-1.xml"
    assert book.add_chart(DRAWING, "PIE", "a", "b", title="t", to_row=1001) == "xl/charts/chart-new-2.xml"
    with pytest.raises(ValueError, match="^the source workbook has no part xl/drawings/_rels/x.xml$"):
        book.add_chart("xl/drawings/_rels/x.xml", "PIE", "a", "b")
    assert book.add_chart_series("xl/charts/chart-new-02.xml", "a", "b", None) is None
    cases = [
        (dict(chart_type="column"), "chart_type must be line, bar, area, or pie"),
        (dict(chart_type="line "), "chart_type must be line, bar, area, or pie"),
        (dict(from_row=0), "chart anchor must be positive and ordered"),
        (dict(from_col=8, to_col=1), "chart anchor must be positive and ordered"),
        (dict(to_row=1002), "chart anchor span is too large"),
        (dict(title=""), "chart title must be 1..=16384 bytes without control characters"),
        (dict(categories=""), "chart categories formula must be 1..=16384 bytes"),
        (dict(values="a\x9f"), "chart values formula contains a control character"),
        (dict(drawing_part="xl/drawings/d.xml.rels"), "drawing_part must be an xl/drawings/*.xml path"),
    ]
    for change, message in cases:
        args = dict(drawing_part=DRAWING, chart_type="bar", categories="a", values="b") | change
        with pytest.raises(ValueError) as info:
            book.add_chart(**args)
        assert str(info.value) == message
    with pytest.raises(ValueError, match="^chart creation requires a loaded XLSX/XLSM workbook$"):
        Vm().add_chart(DRAWING, "line", "a", "b")
    series_cases = [
        (("xl/charts/chart-new-3.xml", "a", "b", None), "created chart does not exist: xl/charts/chart-new-3.xml"),
        (("xl/charts/chart-new-x.xml", "a", "b", None), "chart_part creation index must be positive"),
        (("xl/charts/chart1.xml", "a", "b", None), "chart_part must be an xl/charts/chart-new-N.xml path"),
        (("xl/charts/chart-new-1.xml", "", "b", None), "created chart series formulas must not be empty"),
        (("xl/charts/chart-new-1.xml", "a", "b" * 16385, None), "created chart series formulas must be 1..=16384 bytes"),
        (("xl/charts/chart-new-1.xml", "a\n", "b", None), "created chart series formulas contain a control character"),
        (("xl/charts/chart-new-1.xml", "a", "b", ""), "created chart series title is invalid"),
    ]
    for args, message in series_cases:
        with pytest.raises(ValueError) as info:
            book.add_chart_series(*args)
        assert str(info.value) == message
    # A Vm with no workbook has no queued chart to add a series to.
    with pytest.raises(ValueError, match="^created chart does not exist"):
        Vm().add_chart_series("xl/charts/chart-new-1.xml", "a", "b", None)
