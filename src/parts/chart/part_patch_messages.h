// The failure texts of the save-time patchers of chart, drawing and pivot-cache parts, kept in one
// place so that every patcher (and every test) shares the same words. A patcher fails with exactly
// one of these; the save ends with it unchanged. `<` and `>` in them are plain characters: the
// messages are never written into XML.
//
// The wording follows one scheme: "is missing" — the literal that opens an element or attribute
// was not found where the patcher looks; "is unterminated" — the `>` of an opening tag, a closing
// tag or the closing quote of a value is missing; "attribute is missing" / "is missing val" — the
// attribute with its equals sign is not in the opening tag; "attribute is malformed" — the byte
// after the equals sign is not a quote; "element is malformed" — a new attribute or child must be
// added and there is no place in the tag to put it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorpane {

// --- chart style ---------------------------------------------------------------------------------
inline constexpr char kMsgChartStyleRange[] = "chart style must be in the range 1..=48";
inline constexpr char kMsgChartStyleUnterminated[] = "chart style element is unterminated";
inline constexpr char kMsgChartStyleMissingVal[] = "chart style is missing val attribute";
inline constexpr char kMsgChartStyleValMalformed[] = "chart style val attribute is malformed";
inline constexpr char kMsgChartStyleValUnterminated[] = "chart style val attribute is unterminated";
inline constexpr char kMsgChartStyleNoChart[] = "chart style element is missing and chart is unavailable";

// --- chart title (also the title of one axis) -----------------------------------------------------
inline constexpr char kMsgChartTitleUnterminated[] = "chart title element is unterminated";
inline constexpr char kMsgChartTitleTextMissing[] = "chart title text element is missing";
inline constexpr char kMsgChartTitleTextUnterminated[] = "chart title text element is unterminated";
inline constexpr char kMsgChartTitleNoPlotArea[] = "chart title element is missing and plotArea is unavailable";

// --- axis titles ---------------------------------------------------------------------------------
// "chart {} element is unterminated" with the axis kind (catAx, valAx, dateAx, serAx).
std::string msg_chart_axis_unterminated(std::string_view kind);
std::string msg_chart_axis_index_out_of_range(uint64_t index);
std::string msg_chart_axis_index_malformed(uint64_t index);

// --- legend overlay ------------------------------------------------------------------------------
inline constexpr char kMsgChartLegendOverlayNoLegend[] = "chart legend overlay requires an existing legend";
inline constexpr char kMsgChartLegendUnterminated[] = "chart legend element is unterminated";
inline constexpr char kMsgChartLegendMalformed[] = "chart legend element is malformed";
inline constexpr char kMsgChartLegendOverlayUnterminated[] = "chart legend overlay element is unterminated";
inline constexpr char kMsgChartLegendOverlayMissingVal[] = "chart legend overlay is missing val attribute";
inline constexpr char kMsgChartLegendOverlayValMalformed[] = "chart legend overlay val attribute is malformed";
inline constexpr char kMsgChartLegendOverlayValUnterminated[] = "chart legend overlay val attribute is unterminated";

// --- legend position ---------------------------------------------------------------------------
inline constexpr char kMsgChartLegendPositionUnterminated[] = "chart legend position element is unterminated";
inline constexpr char kMsgChartLegendPositionMissingVal[] = "chart legend position is missing val attribute";
inline constexpr char kMsgChartLegendPositionValMalformed[] = "chart legend position val attribute is malformed";
inline constexpr char kMsgChartLegendPositionValUnterminated[] = "chart legend position val attribute is unterminated";
inline constexpr char kMsgChartLegendPositionNoPlotArea[] =
    "chart legend position element is missing and plotArea is unavailable";

// --- series selection and series fields ----------------------------------------------------------
std::string msg_chart_series_index_out_of_range(uint64_t index);
inline constexpr char kMsgChartSeriesUnterminated[] = "chart series element is unterminated";
// With the container tag as written: "<c:tx>", "<c:cat>" or "<c:val>".
std::string msg_chart_series_reference_missing(std::string_view container);
std::string msg_chart_series_reference_unterminated(std::string_view container);
std::string msg_chart_series_reference_missing_formula(std::string_view container);
inline constexpr char kMsgChartSeriesFormulaUnterminated[] = "chart series formula element is unterminated";
// A marker, symbol, size, smooth or invertIfNegative child the series lacks and its chart group does
// not give its series ("smooth", "barChart", then the groups that do: "lineChart, scatterChart"); the
// group is empty when the series stands in none.
std::string msg_chart_series_child_not_allowed(std::string_view child, std::string_view group,
                                               std::string_view groups);
// No series type has a delete child: only one written there can be set.
inline constexpr char kMsgChartSeriesDeleteMissing[] = "chart series delete element is missing";
// The same text whichever of the five child elements (symbol, size, smooth, invertIfNegative, delete)
// is meant.
inline constexpr char kMsgChartSeriesMarkerUnterminated[] = "chart series marker symbol is unterminated";
inline constexpr char kMsgChartMarkerSymbolMissingVal[] = "chart marker symbol is missing val";
inline constexpr char kMsgChartMarkerSizeMissingVal[] = "chart marker size is missing val";
inline constexpr char kMsgChartSeriesSmoothMissingVal[] = "chart series smooth is missing val";
inline constexpr char kMsgChartSeriesInvertMissingVal[] = "chart series invert-if-negative is missing val";
inline constexpr char kMsgChartSeriesDeleteMissingVal[] = "chart series delete is missing val";

// --- series colours ------------------------------------------------------------------------------
inline constexpr char kMsgChartSeriesSpPrMissing[] = "chart series is missing <c:spPr>";
inline constexpr char kMsgChartSeriesSpPrUnterminated[] = "chart series <c:spPr> is unterminated";
inline constexpr char kMsgChartSeriesFillSolidFillMissing[] = "chart series fill is missing <a:solidFill>";
inline constexpr char kMsgChartSeriesFillRgbMissing[] = "chart series fill is missing <a:srgbClr>";
inline constexpr char kMsgChartSeriesFillRgbUnterminated[] = "chart series fill RGB color is unterminated";
inline constexpr char kMsgChartSeriesFillRgbMissingVal[] = "chart series fill RGB color is missing val";
inline constexpr char kMsgChartSeriesFillRgbValMalformed[] = "chart series fill RGB color val attribute is malformed";
inline constexpr char kMsgChartSeriesFillRgbValUnterminated[] =
    "chart series fill RGB color val attribute is unterminated";
inline constexpr char kMsgChartSeriesLnMissing[] = "chart series is missing <a:ln>";
inline constexpr char kMsgChartSeriesLnUnterminated[] = "chart series <a:ln> is unterminated";
inline constexpr char kMsgChartSeriesLineSolidFillMissing[] = "chart series line is missing <a:solidFill>";
inline constexpr char kMsgChartSeriesLineRgbMissing[] = "chart series line is missing <a:srgbClr>";
inline constexpr char kMsgChartSeriesRgbUnterminated[] = "chart series RGB color is unterminated";
inline constexpr char kMsgChartSeriesRgbMissingVal[] = "chart series RGB color is missing val";
inline constexpr char kMsgChartSeriesRgbValMalformed[] = "chart series RGB color val attribute is malformed";
inline constexpr char kMsgChartSeriesRgbValUnterminated[] = "chart series RGB color val attribute is unterminated";

// --- series caches -------------------------------------------------------------------------------
inline constexpr char kMsgChartSeriesCacheUnterminated[] = "chart series cache is unterminated";
inline constexpr char kMsgChartSeriesPtCountUnterminated[] = "chart series ptCount is unterminated";
inline constexpr char kMsgChartSeriesCacheContainerUnterminated[] = "chart series cache container is unterminated";
inline constexpr char kMsgChartSeriesNotCacheable[] = "chart series reference is missing a cacheable formula";
// Without the container: the reference whose end a cache is inserted before.
inline constexpr char kMsgChartSeriesCacheReferenceUnterminated[] = "chart series reference is unterminated";

// --- sheet references in chart formulas ----------------------------------------------------------
inline constexpr char kMsgChartFormulaUnterminated[] = "chart formula element is unterminated";
// A formula the renames cannot be carried into although it parses (with the formula as written).
std::string msg_chart_formula_rename_refused(std::string_view formula);

// --- data labels ---------------------------------------------------------------------------------
inline constexpr char kMsgChartDataLabelsMissing[] = "chart data-labels element is missing";
inline constexpr char kMsgChartDataLabelsUnterminated[] = "chart data-labels element is unterminated";
inline constexpr char kMsgChartDataLabelsMalformed[] = "chart data-labels element is malformed";
// The same text whichever flag attribute is meant.
inline constexpr char kMsgChartDataLabelsFlagMalformed[] = "chart data-labels showVal attribute is malformed";
// "chart data-labels {} attribute is unterminated" with the flag's attribute name.
std::string msg_chart_data_labels_flag_unterminated(std::string_view attribute);
inline constexpr char kMsgChartDataLabelPositionVocabulary[] =
    "chart data-label position is outside the OOXML vocabulary";
inline constexpr char kMsgChartDataLabelNumberFormatInvalid[] = "chart data-label number format is invalid";
inline constexpr char kMsgChartDataLabelSeparatorInvalid[] = "chart data-label separator is invalid";
inline constexpr char kMsgChartDataLabelPositionUnterminated[] = "chart data-label position is unterminated";
inline constexpr char kMsgChartDataLabelPositionValMissing[] = "chart data-label position val attribute is missing";
inline constexpr char kMsgChartDataLabelPositionValMalformed[] =
    "chart data-label position val attribute is malformed";
inline constexpr char kMsgChartDataLabelPositionValUnterminated[] =
    "chart data-label position val attribute is unterminated";
inline constexpr char kMsgChartDataLabelSeparatorUnterminated[] = "chart data-label separator is unterminated";
inline constexpr char kMsgChartDataLabelNumberFormatUnterminated[] = "chart data-label number format is unterminated";
inline constexpr char kMsgChartDataLabelNumberFormatAttrMissing[] =
    "chart data-label number format attribute is missing";
inline constexpr char kMsgChartDataLabelNumberFormatAttrMalformed[] =
    "chart data-label number format attribute is malformed";
inline constexpr char kMsgChartDataLabelNumberFormatAttrUnterminated[] =
    "chart data-label number format attribute is unterminated";

// --- drawing shapes ------------------------------------------------------------------------------
inline constexpr char kMsgDrawingSpPrMissing[] = "drawing shape is missing <xdr:spPr>";
inline constexpr char kMsgDrawingSpPrUnterminated[] = "drawing shape properties are unterminated";
inline constexpr char kMsgDrawingSolidFillRgbMissing[] = "drawing solid fill is missing <a:srgbClr>";
inline constexpr char kMsgDrawingRgbUnterminated[] = "drawing RGB color is unterminated";
inline constexpr char kMsgDrawingRgbMissingVal[] = "drawing RGB color is missing val";
inline constexpr char kMsgDrawingRgbValUnterminated[] = "drawing RGB color val attribute is unterminated";
inline constexpr char kMsgDrawingXfrmMissing[] = "drawing shape is missing <a:xfrm>";
inline constexpr char kMsgDrawingXfrmUnterminated[] = "drawing shape transform is unterminated";
inline constexpr char kMsgDrawingXfrmMalformed[] = "drawing shape transform is malformed";
inline constexpr char kMsgDrawingPrstGeomMissing[] = "drawing shape is missing <a:prstGeom>";
inline constexpr char kMsgDrawingPrstGeomUnterminated[] = "drawing preset geometry is unterminated";
inline constexpr char kMsgDrawingPrstGeomMissingPrst[] = "drawing preset geometry is missing prst";
inline constexpr char kMsgDrawingPrstGeomPrstUnterminated[] = "drawing preset geometry prst attribute is unterminated";
inline constexpr char kMsgDrawingCNvPrMissing[] = "drawing anchor is missing <xdr:cNvPr>";
inline constexpr char kMsgDrawingCNvPrUnterminated[] = "drawing cNvPr element is unterminated";
inline constexpr char kMsgDrawingCNvPrMalformed[] = "drawing cNvPr element is malformed";
inline constexpr char kMsgDrawingLnMissing[] = "drawing shape is missing <a:ln>";
inline constexpr char kMsgDrawingLnUnterminated[] = "drawing shape line is unterminated";
inline constexpr char kMsgDrawingPrstDashMissing[] = "drawing shape line is missing <a:prstDash>";
inline constexpr char kMsgDrawingPrstDashUnterminated[] = "drawing preset dash is unterminated";
inline constexpr char kMsgDrawingPrstDashMissingVal[] = "drawing preset dash is missing val";
inline constexpr char kMsgDrawingPrstDashValUnterminated[] = "drawing preset dash val attribute is unterminated";
inline constexpr char kMsgDrawingLineRgbMissing[] = "drawing shape line is missing <a:srgbClr>";
inline constexpr char kMsgDrawingLineRgbUnterminated[] = "drawing line RGB color is unterminated";
inline constexpr char kMsgDrawingLineRgbMissingVal[] = "drawing line RGB color is missing val";
inline constexpr char kMsgDrawingLineRgbValUnterminated[] = "drawing line RGB color val attribute is unterminated";
inline constexpr char kMsgDrawingLineWidthUnterminated[] = "drawing line width w attribute is unterminated";
inline constexpr char kMsgDrawingTextRunUnterminated[] = "drawing shape text run is unterminated";
inline constexpr char kMsgDrawingAnchorUnterminated[] = "drawing anchor is unterminated";
inline constexpr char kMsgDrawingTwoCellAnchorUnterminated[] = "drawing twoCellAnchor is unterminated";
inline constexpr char kMsgDrawingPrstGeomPrstMalformed[] = "drawing preset geometry prst attribute is malformed";
inline constexpr char kMsgDrawingLineWidthMalformed[] = "drawing line width w attribute is malformed";
inline constexpr char kMsgDrawingPrstDashValMalformed[] = "drawing preset dash val attribute is malformed";
inline constexpr char kMsgDrawingLineRgbValMalformed[] = "drawing line RGB color val attribute is malformed";
std::string msg_drawing_anchor_index_out_of_range(uint64_t index);
std::string msg_drawing_text_run_index_out_of_range(uint64_t index);
// With the marker or element tag as written: "<xdr:from>", "<xdr:to>", "<xdr:col>" or "<xdr:row>".
std::string msg_drawing_anchor_missing(std::string_view tag);
std::string msg_drawing_anchor_tag_unterminated(std::string_view tag);
// With the transform attribute name ("rot", "flipH" or "flipV").
std::string msg_drawing_transform_attribute_malformed(std::string_view attribute);
std::string msg_drawing_transform_attribute_unterminated(std::string_view attribute);
inline constexpr char kMsgDrawingRgbValMalformed[] = "drawing RGB color val attribute is malformed";
// With the cNvPr attribute name ("name", "descr", "title" or "hidden").
std::string msg_drawing_cnvpr_attribute_missing(std::string_view attribute);
std::string msg_drawing_cnvpr_attribute_malformed(std::string_view attribute);
std::string msg_drawing_cnvpr_attribute_unterminated(std::string_view attribute);

// --- new charts in a drawing part ---------------------------------------------------------------
inline constexpr char kMsgDrawingWsDrMissing[] = "drawing part is missing </xdr:wsDr>";
inline constexpr char kMsgDrawingRelationshipsEndMissing[] = "drawing relationships are missing </Relationships>";
// With the relationship id.
std::string msg_drawing_relationship_id_exists(std::string_view id);
// With the full chart part path.
std::string msg_drawing_relationship_target_exists(std::string_view chart_part);

// --- pivot worksheet source after sheet renames (lower-case, unlike the edits below) ---------------
inline constexpr char kMsgPivotRenameSourceUnterminated[] = "pivot worksheetSource element is unterminated";
inline constexpr char kMsgPivotRenameSheetMalformed[] = "pivot worksheetSource sheet attribute is malformed";
inline constexpr char kMsgPivotRenameSheetUnterminated[] = "pivot worksheetSource sheet attribute is unterminated";

// --- pivot worksheet source ----------------------------------------------------------------------
inline constexpr char kMsgPivotCacheSourceMissing[] = "Pivot cache is missing <cacheSource>";
inline constexpr char kMsgPivotCacheSourceUnterminated[] = "Pivot cacheSource element is unterminated";
inline constexpr char kMsgPivotWorksheetSourceMissing[] = "Pivot cache is missing <worksheetSource>";
inline constexpr char kMsgPivotNotWorksheetBacked[] = "Pivot cache is missing worksheet-backed source";
inline constexpr char kMsgPivotWorksheetSourceUnterminated[] = "Pivot worksheetSource element is unterminated";
// With the attribute name ("sheet" or "ref").
std::string msg_pivot_source_attribute_missing(std::string_view attribute);
std::string msg_pivot_source_attribute_malformed(std::string_view attribute);
std::string msg_pivot_source_attribute_unterminated(std::string_view attribute);

// --- pivot refresh on load -----------------------------------------------------------------------
inline constexpr char kMsgPivotDefinitionMissing[] = "Pivot cache is missing <pivotCacheDefinition>";
inline constexpr char kMsgPivotDefinitionUnterminated[] = "Pivot cache definition element is unterminated";
inline constexpr char kMsgPivotRefreshOnLoadMalformed[] = "Pivot refreshOnLoad attribute is malformed";
inline constexpr char kMsgPivotRefreshOnLoadUnterminated[] = "Pivot refreshOnLoad attribute is unterminated";

// --- pivot cache field captions ------------------------------------------------------------------
inline constexpr char kMsgPivotCacheFieldsMissing[] = "Pivot cache is missing <cacheFields>";
inline constexpr char kMsgPivotCacheFieldsUnterminated[] = "Pivot cacheFields element is unterminated";
inline constexpr char kMsgPivotCacheFieldUnterminated[] = "Pivot cacheField element is unterminated";
std::string msg_pivot_cache_field_index_out_of_range(uint64_t index);
inline constexpr char kMsgPivotCacheFieldMissingName[] = "Pivot cacheField is missing name attribute";
inline constexpr char kMsgPivotCacheFieldNameMalformed[] = "Pivot cacheField name attribute is malformed";
inline constexpr char kMsgPivotCacheFieldNameUnterminated[] = "Pivot cacheField name attribute is unterminated";

}  // namespace vorpane
