// Procedure lookup across the modules of a project, duplicate names, and source positions.
#include "parser/procedure_lookup.h"
#include "parser/tokenize.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpane {
namespace {

VbaModule module(std::string name, std::string_view source) {
  auto parsed = tokenize(source);
  EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error());
  return VbaModule{std::move(name), parsed ? std::move(*parsed) : ParsedModule{}};
}

// "module.sub" of the Sub found, or "-".
std::string found(const std::vector<VbaModule>& project, std::string_view request) {
  const Procedure* p = find_procedure(project, request);
  if (p == nullptr) return "-";
  for (const VbaModule& m : project) {
    for (const Procedure& sub : m.module.subs) {
      if (&sub == p) return m.name + "." + sub.name;
    }
  }
  return "?";
}

TEST(ProcedureLookup, FindProcedure) {
  std::vector<VbaModule> project;
  project.push_back(module("m1", "VERSION 1.0 CLASS\nSub Main()\nEnd Sub\n"));
  project.push_back(module("m2", "Sub Main()\nEnd Sub\nFunction Calc()\nEnd Function\n"
                                 "Property Get P()\nEnd Property\n"));
  project.push_back(module("Module1", "Sub Run()\nEnd Sub\n"));
  project.push_back(module("a.b", "Sub C()\nEnd Sub\n"));
  EXPECT_EQ(found(project, "main"), "m2.main");
  EXPECT_EQ(found(project, "MAIN"), "m2.main");
  EXPECT_EQ(found(project, "m2.Main"), "m2.main");
  EXPECT_EQ(found(project, "m1.main"), "-");  // class modules are never searched
  EXPECT_EQ(found(project, "calc"), "-");     // nor Functions and Properties
  EXPECT_EQ(found(project, "m2.calc"), "-");
  EXPECT_EQ(found(project, "p"), "-");
  EXPECT_EQ(found(project, "run"), "Module1.run");
  EXPECT_EQ(found(project, "Module1.run"), "-");  // the request is lower-cased, the module name not
  EXPECT_EQ(found(project, "a.b.c"), "a.b.c");    // split at the last dot
  EXPECT_EQ(found(project, "nothere"), "-");

  // Only the first standard module of a name is searched for a qualified request.
  std::vector<VbaModule> twins;
  twins.push_back(module("m", "Sub Other()\nEnd Sub\n"));
  twins.push_back(module("m", "Sub Main()\nEnd Sub\n"));
  EXPECT_EQ(found(twins, "m.main"), "-");
  EXPECT_EQ(found(twins, "main"), "m.main");
}

TEST(ProcedureLookup, DuplicateDeclarations) {
  std::vector<VbaModule> project;
  project.push_back(module("a", "Sub Run()\nEnd Sub\nSub Zed()\nEnd Sub\nSub Zed()\nEnd Sub\n"
                                "Function F()\nEnd Function\n"));
  project.push_back(module("b", "Sub Run()\nEnd Sub\nSub Only()\nEnd Sub\nFunction Run()\nEnd Function\n"));
  project.push_back(module("c", "VERSION 1.0 CLASS\nSub Run()\nEnd Sub\nFunction F()\nEnd Function\n"));
  EXPECT_EQ(index_module_declarations(project, DeclarationList::Subs),
            (std::vector<DuplicateDeclaration>{{"run", {"a", "b"}}, {"zed", {"a", "a"}}}));
  // Functions are indexed apart from Subs; the class module's F does not count.
  EXPECT_TRUE(index_module_declarations(project, DeclarationList::Functions).empty());
}

TEST(ProcedureLookup, DuplicateTypeNames) {
  auto m = tokenize("Type b\nEnd Type\nType a\nEnd Type\nType b\nEnd Type\nType ab\nEnd Type\n"
                    "Type a\nEnd Type\nType c\nEnd Type\n");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(find_duplicate_names(*m), (std::vector<std::string>{"a", "b"}));
  auto once = tokenize("Type a\nEnd Type\n");
  ASSERT_TRUE(once.has_value());
  EXPECT_TRUE(find_duplicate_names(*once).empty());
}

TEST(ProcedureLookup, ErrorLineColumn) {
  struct Case {
    std::string_view source;
    uint32_t start;
    uint32_t line;
    uint32_t column;
  };
  const std::vector<Case> cases = {
      {"ab\ncd", 0, 1, 1},
      {"ab\ncd", 3, 2, 1},
      {"ab\ncd", 4, 2, 2},
      {"ab\ncd", 99, 2, 3},
      {"\xC3\xA9\nx", 2, 2, 1},  // positions count characters, not bytes
      {"a\r\nb", 2, 1, 3},       // the carriage return is a column of its line
      {"a\r\nb", 3, 2, 1},
      {"\tx", 1, 1, 2},
      {"\xFF\xFEz\n", 2, 1, 3},  // invalid bytes count one character each
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_line_column(c.source, "<vba>", c.start, 0),
              (SourceLocation{"<vba>", c.line, c.column}))
        << c.source << " @" << c.start;
  }
}

}  // namespace
}  // namespace vorpane
