// Shared strings, the _xHHHH_ escape, and the styles part.
#include "reader/ooxml_escapes.h"
#include "reader/shared_strings.h"
#include "reader/styles_part.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpane {
namespace {

// Copies the entries in index order, so a whole table can be compared with a plain vector in one
// expectation. The strings are owned copies, which lets callers pass a temporary table.
std::vector<std::string> entries(const SharedStringTable& table) {
  std::vector<std::string> out;
  for (size_t i = 0; i < table.size(); ++i) out.emplace_back(table.at(i));
  return out;
}

// Each si must give one entry, even when it is empty or self-closed. Cells point at entries by
// position, so in x, empty, y a dropped middle entry would turn index 2 into index 1.
TEST(SharedStrings, RunsAreFlattened) {
  using V = std::vector<std::string>;
  const std::vector<std::pair<std::string, V>> cases = {
      {"<sst><si><t>a</t></si><si><r><rPr><b/></rPr><t>b</t></r><r><t xml:space='preserve'> c</t></r></si></sst>",
       V{"a", "b c"}},
      {"<sst><si><t>x</t></si><si/><si><t>y</t></si></sst>", V{"x", "", "y"}},
      {"<sst><si><t/></si><si></si><si><t>a</t>\n <t>b</t></si></sst>", V{"", "", "ab"}},
      // A phonetic run is a reading hint, not text of the entry.
      {"<sst><si><t>a</t><rPh sb='0' eb='1'><t>b</t></rPh></si></sst>", V{"a"}},
      {"<sst><si><r><t>\xE6\xBC\xA2</t></r><rPh sb='0' eb='1'><t>\xE3\x82\xAB</t></rPh><t>c</t><phoneticPr fontId='1'/></si>"
       "<si><t>after</t></si></sst>",
       V{"\xE6\xBC\xA2" "c", "after"}},
      // Line ends read as LF; a CR written as a reference stays.
      {"<sst><si><t>a\r\nb\rc&#13;d</t></si><si><t><![CDATA[e\r\nf]]></t></si></sst>", V{"a\nb\nc\rd", "e\nf"}},
      {"<x:sst><x:si><x:t>q &amp; r</x:t></x:si><si><t><![CDATA[<raw>]]></t></si></x:sst>", V{"q & r", "<raw>"}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(entries(parse_shared_strings(text)), expected) << text;
}

// Entry 0 is plain text, entry 2 has a phonetic run but no r element, and entry 4 has a run with
// an x:b element inside. All three still have their text in the table, but rich() gives null for
// them.
TEST(SharedStrings, ItemsWithRunsKeepTheirMarkup) {
  const SharedStringTable table = parse_shared_strings(
      "<sst><si><t>plain</t></si><si><r><rPr><b/></rPr><t>b</t></r><r><t xml:space='preserve'> c</t></r></si>"
      "<si><t>a</t><rPh sb='0' eb='1'><t>b</t></rPh></si>"
      "<x:si><x:r><x:t>prefixed</x:t></x:r></x:si><si><r><rPr><x:b/></rPr><t>p</t></r></si></sst>");
  ASSERT_EQ(table.size(), 5u);
  EXPECT_TRUE(table.has_rich());
  // An item written with the part's prefix keeps its runs without it; one whose runs hold an element
  // of another prefix keeps its text alone.
  for (const size_t plain : {0u, 2u, 4u}) EXPECT_EQ(table.rich(plain), nullptr) << plain;
  // The result is a pointer to a shared_ptr, and null means there is no markup. That is why the
  // ASSERT comes before the double dereference.
  const std::shared_ptr<const RichText>* rich = table.rich(1);
  ASSERT_NE(rich, nullptr);
  EXPECT_EQ((*rich)->text, "b c");
  EXPECT_EQ((*rich)->markup, "<r><rPr><b/></rPr><t>b</t></r><r><t xml:space='preserve'> c</t></r>");
  const std::shared_ptr<const RichText>* prefixed = table.rich(3);
  ASSERT_NE(prefixed, nullptr);
  EXPECT_EQ((*prefixed)->markup, "<r><t>prefixed</t></r>");
  EXPECT_FALSE(parse_shared_strings("<sst><si><t>a</t></si></sst>").has_rich());
}

// Decoding happens inside one t element, before the runs are joined: _x00 and 41_ each hold no
// full escape, so together they stay the literal _x0041_. Decoded text is not scanned again
// either: _x005F_ gives an underscore, and the x0041_ after it stays as it is.
TEST(SharedStrings, EscapesAreDecodedPerRun) {
  const SharedStringTable table = parse_shared_strings(
      "<sst><si><t>line_x000D_\nnext</t></si><si><t>_x005F_x0041_</t></si><si><r><t>_x00</t></r><r><t>41_</t></r></si>"
      "<si><t>bell_x0007_</t></si></sst>");
  EXPECT_EQ(entries(table), (std::vector<std::string>{"line\r\nnext", "_x0041_", "_x0041_", "bell\a"}));
}

TEST(SharedStrings, SizeLimits) {
  // The text is left without its end tag, so that the passing table and the one with an extra item
  // can both be built from it.
  std::string text = "<sst>";
  for (size_t i = 0; i < kMaxSharedStrings; ++i) text += "<si/>";
  EXPECT_TRUE(check_shared_strings_size(parse_shared_strings(text + "</sst>")));
  EXPECT_EQ(check_shared_strings_size(parse_shared_strings(text + "<si/></sst>")).error(),
            "shared strings table is too large (5000001; maximum is 5000000)");
  // An entry no cell can hold, counted in characters: 32,767 of three bytes pass, one more does not.
  std::string euro;
  // This makes 98,301 bytes but 32,767 characters, so a check that counted bytes would wrongly
  // refuse it. The single x added below brings it to 32,768 characters.
  for (int i = 0; i < 32'767; ++i) euro += "\xE2\x82\xAC";
  EXPECT_TRUE(check_shared_strings_size(parse_shared_strings("<sst><si><t>" + euro + "</t></si></sst>")));
  EXPECT_EQ(check_shared_strings_size(parse_shared_strings("<sst><si><t>" + euro + "x</t></si></sst>")).error(),
            "cell text is longer than 32767 characters");
}

TEST(SharedStrings, RowIndexChecks) {
  // Turns the result into text, where an empty string means the row was accepted. The table size
  // passed is 3, so indexes 0 to 2 are valid.
  auto check = [](const std::string& cell) {
    Result<void> r = check_shared_string_indexes("<row>" + cell + "</row>", 3);
    return r ? std::string() : r.error();
  };
  const std::string invalid = "shared string cell refers to an invalid index";
  EXPECT_EQ(check("<c r='A1' t='s'><v>2</v></c>"), "");
  EXPECT_EQ(check("<c r='A1' t='s'><v> 1 </v></c>"), "");
  EXPECT_EQ(check("<c r='A1' t='s'><v>+1</v></c>"), "");
  // The same four values fail in a t='s' cell and pass with no type or with t='str', where v is
  // not an index into the table.
  for (const char* v : {"<v>3</v>", "<v>-1</v>", "<v>x</v>", "<v></v>"}) {
    EXPECT_EQ(check(std::string("<c r='A1' t='s'>") + v + "</c>"), invalid) << v;
    EXPECT_EQ(check(std::string("<c r='A1'>") + v + "</c>"), "") << v;
    EXPECT_EQ(check(std::string("<c r='A1' t='str'>") + v + "</c>"), "") << v;
  }
  // A v element that is present but empty is an invalid index, while a cell with no v at all, as
  // in the next case, refers to nothing and passes.
  EXPECT_EQ(check("<c r='A1' t='s'><v/></c>"), "shared string cell refers to an invalid index");
  EXPECT_EQ(check("<c r='A1' t='s'/>"), "");
  // Cells in their plain shape and written otherwise are checked alike.
  EXPECT_EQ(check("<c r='A1' t='&#115;'><v>7</v></c>"), invalid);
  EXPECT_EQ(check("<c r='A1' x:t=\"s\"><v>1</v></c>"), "");
  // A valid first v does not end the check of the cell; the second one, 5, is checked too.
  EXPECT_EQ(check("<c r='A1' t='s'><v>1</v><v>5</v></c>"), invalid);
  // The cell's end tag ends the check, so the v outside it is ignored. After a self-closed cell,
  // as in the next case, the v that follows is still checked.
  EXPECT_EQ(check("<c r='A1' t='s'><v>1</v></c><v>5</v>"), "");
  EXPECT_EQ(check("<c r='A1' t='s'/><v>5</v>"), invalid);
  // 1 and 2 are each in range, so the error cannot come from reading just one of the two pieces;
  // joined around the comment they make 12.
  EXPECT_EQ(check("<c r='A1' t='s'><v>1<!-- note -->2</v></c>"), invalid);
  EXPECT_EQ(check("<c r='A1' t='s'><v>&#50;</v></c><c r='B1' t='s'><v>2</v></c>"), "");
}

TEST(OoxmlEscapes, Decoding) {
  // D83D and DE00 form a surrogate pair and become one four-byte UTF-8 character, while either
  // half alone stays as written. So does anything that is not exactly _x, four hex digits and an
  // underscore: a capital X, two digits, a G or a missing end.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a_x000D_b", "a\rb"},
      {"_x005F_x000D_", "_x000D_"},
      {"_x00e9__x00E9_", "éé"},
      {"_xD83D__xDE00_", "\xF0\x9F\x98\x80"},
      {"_xD83D_", "_xD83D_"},
      {"_xDE00_x", "_xDE00_x"},
      {"_x12_ _X000D_ _x000G_ _x000D", "_x12_ _X000D_ _x000G_ _x000D"},
      {"plain", "plain"},
  };
  for (const auto& [in, out] : cases) {
    // Decoding works in place, so it runs on a copy and the input is still there for the failure
    // message.
    std::string text = in;
    decode_ooxml_escapes(text);
    EXPECT_EQ(text, out) << in;
  }
  std::string partial = "_x0041__x0041_";
  // The second argument is the byte offset where decoding starts. The first escape is 7 bytes
  // long, so it is left alone and the second becomes A.
  decode_ooxml_escapes(partial, 7);
  EXPECT_EQ(partial, "_x0041_A");
}

TEST(StylesPart, CellFormatIdsAndCustomCodes) {
  const ParsedStyles styles = parse_styles_part(
      "<styleSheet><numFmts><numFmt numFmtId='164' formatCode='0.000'/><numFmt numFmtId='x' formatCode='bad'/>"
      "<numFmt numFmtId='165'/></numFmts>"
      "<cellStyleXfs><xf numFmtId='3'/></cellStyleXfs>"
      "<cellXfs><xf numFmtId='0'/><xf><alignment/></xf><xf numFmtId='+14'/></cellXfs>"
      "<dxfs><dxf><numFmt numFmtId='164' formatCode='0.0'/></dxf></dxfs></styleSheet>");
  // The xf with no numFmtId keeps its place as nullopt, because dropping it would shift the
  // formats after it. The 3 from cellStyleXfs must not appear in this list.
  EXPECT_EQ(styles.xf_num_fmt_ids, (std::vector<std::optional<uint32_t>>{0, std::nullopt, 14}));
  ASSERT_EQ(styles.custom_num_fmts.size(), 1u);
  // Id 164 is defined twice, as 0.000 in numFmts and as 0.0 inside dxfs, and the later one wins.
  // The entry with id x and the one without a formatCode add nothing, which leaves one code.
  EXPECT_EQ(styles.custom_num_fmts.at(164), "0.0");
}

TEST(StylesPart, BuiltinCodes) {
  NumberFormatCodes custom;
  EXPECT_EQ(builtin_num_fmt_code(14, custom), "m/d/yyyy");
  EXPECT_EQ(builtin_num_fmt_code(38, custom), "#,##0 ;[Red](#,##0)");
  EXPECT_EQ(builtin_num_fmt_code(44, custom), R"(_($* #,##0.00_);_($* (#,##0.00);_($* "-"??_);_(@_))");
  // The backslash keeps the compiler from reading two question marks and a slash as a trigraph;
  // the string itself holds plain question marks.
  EXPECT_EQ(builtin_num_fmt_code(13, custom), "# ?\?/??");
  for (uint32_t id : {0u, 23u, 36u, 50u}) EXPECT_FALSE(builtin_num_fmt_code(id, custom)) << id;
  // A custom code takes precedence over the built-in one with the same id.
  custom[14] = "dd/mm/yyyy";
  EXPECT_EQ(builtin_num_fmt_code(14, custom), "dd/mm/yyyy");
  CellEntries<uint32_t> ids;
  ids.put(0, 1, 14);
  ids.put(0, 2, 30);
  const FlatMap<uint64_t, std::string> resolved = resolve_cell_number_formats(ids, custom);
  // Id 14 takes the custom code and is found under key 1. Id 30 resolves to no code, so its cell
  // is left out instead of getting an empty string.
  EXPECT_EQ(resolved.size(), 1u);
  EXPECT_EQ(resolved.at(1), "dd/mm/yyyy");
}

}  // namespace
}  // namespace vorpane
