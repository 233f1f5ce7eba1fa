// The parsed form of one VBA module: procedures with their parameters and bodies, user-defined
// Types, module-level variables and constants, Implements lines, options and the warnings for the
// lines that were skipped. Built once by `tokenize`, never changed afterwards.
//
// Names of procedures, parameters, variables, constants, Types and fields are lower case (the
// tokenizer lower-cases every word), and so are declared type names ("long", "excel.range").
// Lists keep source order. Bodies, defaults and bounds refer to the module's SyntaxTree (`tree`):
// a record is only meaningful together with the ParsedModule that holds it.
#pragma once

#include "parser/stmt.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorpane {

// 0 Public (also no keyword and Static), 1 Private (also a module-level Dim), 2 Friend.
enum class Visibility : uint8_t { Public = 0, Private = 1, Friend = 2 };

// How a parameter is declared. Tag numbers are fixed (0-5).
enum class ParamKind : uint8_t {
  Plain = 0,          // name
  ByRef = 1,          // ByRef name
  ByVal = 2,          // ByVal name
  Optional = 3,       // [ByRef] Optional name [= default]
  OptionalByVal = 4,  // ByVal Optional name [= default]
  ParamArray = 5,     // [ByVal|ByRef] [Optional] ParamArray name(): takes the remaining arguments
};

// The end of the declared type of an array parameter (a() As Long has the type "long()").
inline constexpr std::string_view kArrayParameterSuffix = "()";

struct ParamDecl {
  ParamKind kind = ParamKind::Plain;
  ExprId default_value = kNoExpr;  // Optional, OptionalByVal: the default, kNoExpr when none
};

// A Sub.
struct Procedure {
  std::string name;
  std::vector<std::string> param_names;
  std::vector<std::optional<std::string>> param_types;  // the identifier after As, if written
  std::vector<ParamDecl> params;
  StmtBlock body;
  std::optional<std::string> module_name;  // the module's Attribute VB_Name, filled by tokenize
  Visibility visibility = Visibility::Public;
  // Static Sub/Function/Property: every local keeps its value from one call to the next.
  bool is_static = false;
};

struct FunctionProcedure : Procedure {
  std::optional<std::string> return_type;  // the identifier after As on the header line
};

enum class PropertyKind : uint8_t { Get = 0, Let = 1, Set = 2 };

// One accessor block of a property; the Get, Let and Set blocks of one property are records of
// their own under the same name.
struct PropertyProcedure : FunctionProcedure {
  PropertyKind kind = PropertyKind::Get;
};

struct TypeField {
  std::string name;
  std::string type_name;  // "variant" when the field has no As clause
  // A fixed array field (Lines(1 To 3) As String): its (lower, upper) bounds, elements of
  // type_name; empty for a field of one value.
  std::vector<std::pair<int64_t, int64_t>> bounds;
};

// A Type ... End Type block.
struct TypeDefinition {
  std::string name;
  std::vector<TypeField> fields;
  uint32_t start = 0;  // start of the Type keyword's token (characters)
  uint32_t end = 0;    // start of the token that follows End Type
};

// One declarator of a module-level Dim, Private, Public, Friend or Static line.
struct ModuleVariable {
  std::string name;
  std::vector<DimBound> dims;  // empty for a scalar and for a dynamic array x()
  // The type after the declarator's last As (after New for As New Collection).
  std::optional<std::string> declared_type;
  // As New: the object the variable holds from the start (and again after Set ... = Nothing).
  ObjectId new_source = kNoObject;
  bool is_array = false;  // an opening parenthesis followed the name
  Visibility visibility = Visibility::Public;
};

// A module-level Const line (its first constant), or a member of an Enum block.
struct ModuleConstant {
  std::string name;
  std::optional<std::string> declared_type;
  // Always present for a Const; absent for an Enum member written without "=", which is the
  // previous member plus one (the first member 0).
  ExprId value = kNoExpr;
  Visibility visibility = Visibility::Public;
  // The Enum block of a member (its members follow one another in the constant list, in order).
  std::optional<std::string> enum_name;
};

// A module-level line that was skipped: the message, the start of the line's first token and the
// start of the first token after the line (characters).
struct ModuleWarning {
  std::string message;
  uint32_t start = 0;
  uint32_t end = 0;
};

enum class OptionCompare : uint8_t { Unset = 0, Binary = 1, Text = 2 };

struct ParsedModule {
  std::vector<Procedure> subs;
  std::vector<FunctionProcedure> functions;
  std::vector<PropertyProcedure> properties;
  std::vector<TypeDefinition> types;
  std::vector<ModuleVariable> class_variables;   // declared once the class header was seen
  std::vector<ModuleVariable> module_variables;  // declared before that (or in a standard module)
  std::vector<ModuleConstant> constants;
  std::vector<std::string> implements;
  std::vector<ModuleWarning> warnings;
  std::optional<std::string> module_name;  // Attribute VB_Name, case as written
  int64_t option_base = 0;
  uint8_t is_class_module = 0;  // 1 once a VERSION ... CLASS header line was seen
  uint8_t option_explicit = 0;
  OptionCompare option_compare = OptionCompare::Unset;
  // Every statement, expression and text the records above refer to.
  SyntaxTree tree;

  [[nodiscard]] std::string_view text(TextRef ref) const noexcept { return tree.text(ref); }
  [[nodiscard]] std::span<const StmtEntry> block(StmtBlock b) const noexcept {
    return tree.stmts.block(b);
  }
};

// A module of a loaded project; the project is an ordered list of them.
struct VbaModule {
  std::string name;  // chosen by the caller
  ParsedModule module;
};

// True for exactly the built-in scalar type names (lower case): byte, integer, long, longlong,
// single, double, currency, decimal, date, string, boolean, variant, object.
bool is_builtin_type_name(std::string_view name);

// The type a declaration names as library.name (lower case): VBA.Collection and Excel.Range are
// the types Collection and Range; any other library keeps its qualifier (scripting.dictionary).
std::string canonical_type_name(std::string_view library, std::string_view name);

// True when an Enum block of the module has the (lower-case) name: a variable declared with it
// holds a Long.
bool is_enum_name(const ParsedModule& module, std::string_view name);

}  // namespace vorpane
