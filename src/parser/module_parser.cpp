#include "parser/module_parser.h"

#include "parser/decl_stmt_parser.h"
#include "parser/expr_parser.h"
#include "parser/parse_try.h"
#include "parser/stmt_parser.h"

#include <fmt/format.h>

#include <absl/container/flat_hash_map.h>

#include <utility>

namespace vorpane {

std::string module_statement_warning(std::string_view word) {
  return fmt::format("Module-level statement starting with '{}' is not recognized and was skipped",
                     word);
}

namespace {

enum class ProcedureWord : uint8_t { Sub, Function, Property };

class ModuleParser {
 public:
  explicit ModuleParser(ParserCursor& c) : c_(c) {}

  Result<ParsedModule> run() {
    c_.skip_newlines();
    while (!c_.at(TokenKind::Eof)) VP_TRY(line());
    return std::move(m_);
  }

 private:
  // One module-level line (or block).
  Result<void> line() {
    declaration_start_ = c_.position();
    static_procedure_ = false;
    const Token& t = c_.current();
    if (t.is(TokenKind::Ident)) {
      const std::string_view w = t.text();
      if (w == "version" && c_.keyword_at(2, "class")) {  // VERSION 1.0 CLASS
        m_.is_class_module = 1;
        c_.skip_line();
        return {};
      }
      if (w == "attribute") {
        attribute_line();
        return {};
      }
      if (w == "begin" && m_.is_class_module == 1) {
        skip_begin_block();
        return {};
      }
      if (w == "option") {
        option_line();
        return {};
      }
      if (auto visibility = modifier(w)) {
        static_procedure_ = w == "static";
        c_.advance();
        return declaration(*visibility);
      }
    }
    if (t.is(TokenKind::Newline)) {
      c_.advance();
      return {};
    }
    if (t.is(TokenKind::Ident)) {
      const std::string_view w = t.text();
      if (w == "sub" || w == "function" || w == "property") return procedure(Visibility::Public);
      if (w == "type") return type_block();
      if (w == "enum") return enum_block(Visibility::Public);
      if (w == "const") return constant(Visibility::Public);
      if (w == "implements") {
        c_.advance();
        VP_TRY_ASSIGN(std::string_view name, c_.expect_identifier());
        m_.implements.emplace_back(name);
        c_.skip_line();
        return {};
      }
      if (w == "dim") {
        c_.advance();
        return variables(Visibility::Private);
      }
      // #If and #End If (the tokens keep no "#"): the declarations between them are alternatives.
      if (w == "if") ++conditional_depth_;
      if (w == "end" && c_.keyword_at(1, "if") && conditional_depth_ > 0) --conditional_depth_;
      warn(module_statement_warning(w));
      return {};
    }
    warn(std::string(kModuleStatementWarning));
    return {};
  }

  static std::optional<Visibility> modifier(std::string_view w) {
    if (w == "public" || w == "static") return Visibility::Public;
    if (w == "private") return Visibility::Private;
    if (w == "friend") return Visibility::Friend;
    return std::nullopt;
  }

  // After Public, Static, Friend or Private.
  Result<void> declaration(Visibility visibility) {
    // Public Static Sub, Private Static Function: the modifier comes first.
    if (!static_procedure_ && c_.at_keyword("static") &&
        (c_.keyword_at(1, "sub") || c_.keyword_at(1, "function") || c_.keyword_at(1, "property"))) {
      static_procedure_ = true;
      c_.advance();
    }
    if (c_.at_keyword("sub") || c_.at_keyword("function") || c_.at_keyword("property")) {
      return procedure(visibility);
    }
    if (c_.at_keyword("type")) return type_block();
    if (c_.at_keyword("enum")) return enum_block(visibility);
    if (c_.at_keyword("const")) return constant(visibility);
    return variables(visibility);  // also Declare, Event, WithEvents
  }

  void warn(std::string message) {
    ModuleWarning w;
    w.message = std::move(message);
    w.start = c_.current_span().start;
    c_.skip_line();
    w.end = c_.current_span().start;
    m_.warnings.push_back(std::move(w));
  }

  void attribute_line() {
    c_.advance();
    if (c_.at_keyword("vb_name") && c_.peek_is(1, TokenKind::Eq)) {
      c_.advance();
      c_.advance();
      // Only a string names the module; anything else leaves this line ignored (and never takes
      // the line break with it, so the next line is read as usual).
      if (c_.at(TokenKind::Str)) m_.module_name = std::string(c_.advance().text());
    }
    c_.skip_line();
  }

  // BEGIN ... END of an exported class header: the property block is dropped.
  void skip_begin_block() {
    c_.skip_line();
    while (!c_.at(TokenKind::Eof) && !c_.at_keyword("end")) c_.skip_line();
    c_.skip_line();
  }

  void option_line() {
    c_.advance();
    if (c_.at_keyword("base")) {
      c_.advance();
      if (c_.at(TokenKind::Int)) m_.option_base = c_.advance().int_value();
    } else if (c_.at_keyword("compare")) {
      c_.advance();
      if (c_.at_keyword("text")) {
        m_.option_compare = OptionCompare::Text;
      } else if (c_.at_keyword("binary")) {
        m_.option_compare = OptionCompare::Binary;
      }
    } else if (c_.at_keyword("explicit")) {
      m_.option_explicit = 1;
    }
    c_.skip_line();
  }

  Result<void> procedure(Visibility visibility) {
    const std::string_view word = c_.current().text();
    const size_t opening = declaration_start_;
    const ProcedureWord kind = word == "sub"        ? ProcedureWord::Sub
                               : word == "function" ? ProcedureWord::Function
                                                    : ProcedureWord::Property;
    VP_TRY(c_.expect_keyword(word));
    PropertyKind property_kind = PropertyKind::Get;
    if (kind == ProcedureWord::Property) {
      if (c_.at_keyword("get")) {
        property_kind = PropertyKind::Get;
      } else if (c_.at_keyword("let")) {
        property_kind = PropertyKind::Let;
      } else if (c_.at_keyword("set")) {
        property_kind = PropertyKind::Set;
      } else {
        return fail(std::string(kPropertyKindMessage));
      }
      c_.advance();
    }
    PropertyProcedure p;  // the widest record; sliced to the kind's own below
    p.kind = property_kind;
    p.visibility = visibility;
    p.is_static = std::exchange(static_procedure_, false);
    const size_t name_at = c_.position();
    VP_TRY(declare_module_name(name_at, true));
    VP_TRY_ASSIGN(std::string_view name, c_.expect_identifier());
    p.name = std::string(name);
    VP_TRY(c_.expect_token(TokenKind::LParen));
    c_.begin_procedure_scope();
    // A Function's or Property Get's name is its result variable, a local of its own body; a Sub's
    // and a Property Let's or Set's is not.
    if (kind == ProcedureWord::Function || (kind == ProcedureWord::Property && property_kind == PropertyKind::Get)) {
      VP_TRY(c_.declare_in_procedure(name_at));
    }
    VP_TRY(params(p));
    VP_TRY(c_.expect_token(TokenKind::RParen));
    if (kind != ProcedureWord::Sub && c_.at_keyword("as")) {
      c_.advance();
      VP_TRY_ASSIGN(p.return_type, parse_type_name(c_));
      if (c_.at(TokenKind::LParen) && c_.peek_is(1, TokenKind::RParen)) {
        // As Long(): the Function gives an array, held as a Variant holds one.
        c_.advance();
        c_.advance();
        p.return_type.reset();
      }
    }
    VP_TRY(c_.expect_end_of_statement());
    const BlockEnd end = kind == ProcedureWord::Sub        ? BlockEnd::EndSub
                         : kind == ProcedureWord::Function ? BlockEnd::EndFunction
                                                           : BlockEnd::EndProperty;
    {
      OpenBlockScope block(c_, kind == ProcedureWord::Sub        ? OpenBlockKind::Sub
                               : kind == ProcedureWord::Function ? OpenBlockKind::Function
                                                                 : OpenBlockKind::Property,
                           opening);
      VP_TRY_ASSIGN(p.body, parse_block_until(c_, m_.tree, end));
    }
    c_.end_procedure_scope();
    VP_TRY(c_.expect_keyword("end"));
    VP_TRY(c_.expect_keyword(word));
    c_.skip_newlines();
    switch (kind) {
      case ProcedureWord::Sub:
        m_.subs.push_back(static_cast<Procedure&&>(std::move(p)));
        break;
      case ProcedureWord::Function:
        m_.functions.push_back(static_cast<FunctionProcedure&&>(std::move(p)));
        break;
      case ProcedureWord::Property:
        m_.properties.push_back(std::move(p));
        break;
    }
    return {};
  }

  // The parameters between the parentheses (neither consumed).
  Result<void> params(Procedure& p) {
    while (!c_.at(TokenKind::RParen) && !c_.at(TokenKind::Eof)) {
      // Optional and the passing keyword come in either order: Optional ByVal n, ByVal Optional n.
      bool optional = c_.at_keyword("optional");
      if (optional) c_.advance();
      ParamKind mode = ParamKind::Plain;
      if (c_.at_keyword("byval")) {
        mode = ParamKind::ByVal;
        c_.advance();
      } else if (c_.at_keyword("byref")) {
        mode = ParamKind::ByRef;
        c_.advance();
      }
      if (!optional && c_.at_keyword("optional")) {
        optional = true;
        c_.advance();
      }
      const bool param_array = c_.at_keyword("paramarray");
      if (param_array) c_.advance();

      VP_TRY(c_.declare_in_procedure(c_.position()));
      VP_TRY_ASSIGN(std::string_view name, c_.expect_identifier());
      // a() As Long: an array parameter, whose type is its elements' type followed by "()".
      const bool array = !param_array && c_.at(TokenKind::LParen) && c_.peek_is(1, TokenKind::RParen);
      if (param_array || array) {
        VP_TRY(c_.expect_token(TokenKind::LParen));
        VP_TRY(c_.expect_token(TokenKind::RParen));
      }
      std::optional<std::string> type;
      if (c_.at_keyword("as")) {
        c_.advance();
        VP_TRY_ASSIGN(type, parse_type_name(c_));
      }
      if (array) type = std::string(type ? *type : std::string("variant")) + std::string(kArrayParameterSuffix);
      ParamDecl decl;
      if (optional && c_.at(TokenKind::Eq)) {
        c_.advance();
        VP_TRY_ASSIGN(decl.default_value, parse_expression(c_, m_.tree.exprs));
      }
      if (param_array) {
        decl.kind = ParamKind::ParamArray;
      } else if (optional) {
        decl.kind = mode == ParamKind::ByVal ? ParamKind::OptionalByVal : ParamKind::Optional;
      } else {
        decl.kind = mode;
      }
      p.param_names.emplace_back(name);
      p.param_types.push_back(std::move(type));
      p.params.push_back(decl);
      if (c_.at(TokenKind::Comma)) c_.advance();  // a missing comma is not an error
    }
    return {};
  }

  // The bounds of a fixed array field up to its ")": whole numbers written out (a negative one
  // too); a lower bound left out is the module's Option Base. A bound of any other form makes the
  // field a Variant, as a field with no bounds read.
  Result<std::vector<std::pair<int64_t, int64_t>>> fixed_field_bounds() {
    std::vector<std::pair<int64_t, int64_t>> bounds;
    bool literal = true;
    const auto whole = [&](ExprId id) -> int64_t {
      const ExprNode& n = m_.tree.exprs.expr(id);
      if (n.kind == ExprKind::IntLiteral) return n.int_value();
      if (n.kind == ExprKind::Neg && m_.tree.exprs.expr(n.operand()).kind == ExprKind::IntLiteral) {
        return -m_.tree.exprs.expr(n.operand()).int_value();
      }
      literal = false;
      return 0;
    };
    for (;;) {
      VP_TRY_ASSIGN(DimBound bound, parse_dim_bound(c_, m_.tree));
      const int64_t upper = whole(bound.upper);
      const int64_t lower = bound.lower == kNoExpr ? m_.option_base : whole(bound.lower);
      bounds.emplace_back(lower, upper);
      if (!c_.at(TokenKind::Comma)) break;
      c_.advance();
    }
    VP_TRY(c_.expect_token(TokenKind::RParen));
    if (!literal) bounds.clear();
    return bounds;
  }

  Result<void> type_block() {
    TypeDefinition def;
    def.start = c_.current_span().start;
    OpenBlockScope block(c_, OpenBlockKind::Type, declaration_start_);
    VP_TRY(c_.expect_keyword("type"));
    VP_TRY_ASSIGN(std::string_view name, c_.expect_identifier());
    def.name = std::string(name);
    VP_TRY(c_.expect_end_of_statement());
    for (;;) {
      c_.skip_newlines();
      if (c_.at(TokenKind::Eof) || (c_.at_keyword("end") && c_.keyword_at(1, "type"))) break;
      if (c_.at(TokenKind::Ident)) {
        TypeField field;
        field.name = std::string(c_.advance().text());
        if (c_.at(TokenKind::LParen) && !c_.peek_is(1, TokenKind::RParen)) {
          c_.advance();
          VP_TRY_ASSIGN(field.bounds, fixed_field_bounds());
        } else if (c_.at(TokenKind::LParen)) {
          // arr() As Long: a dynamic array field, whose elements (after a ReDim) are of the As type.
          c_.advance();
          c_.advance();
        }
        if (c_.at_keyword("as")) {
          c_.advance();
          VP_TRY_ASSIGN(field.type_name, parse_type_name(c_));
        } else {
          field.type_name = "variant";
        }
        def.fields.push_back(std::move(field));
      }
      c_.skip_line();  // the rest of every line, field or not
    }
    if (c_.at(TokenKind::Eof)) return fail_unclosed_block(c_);
    VP_TRY(c_.expect_keyword("end"));
    VP_TRY(c_.expect_keyword("type"));
    def.end = c_.current_span().start;
    c_.skip_newlines();
    m_.types.push_back(std::move(def));
    return {};
  }

  // Enum Name / members "Member" or "Member = constant expression", one a statement / End Enum. The
  // members become module constants tagged with the block's name.
  Result<void> enum_block(Visibility visibility) {
    OpenBlockScope block(c_, OpenBlockKind::Enum, declaration_start_);
    VP_TRY(c_.expect_keyword("enum"));
    VP_TRY_ASSIGN(std::string_view name, c_.expect_identifier());
    const std::string enum_name(name);
    VP_TRY(c_.expect_end_of_statement());
    for (;;) {
      while (c_.at(TokenKind::Newline) || c_.at(TokenKind::Colon)) c_.advance();
      if (c_.at(TokenKind::Eof)) return fail_unclosed_block(c_);
      if (c_.at_keyword("end")) break;
      ModuleConstant member;
      member.visibility = visibility;
      member.enum_name = enum_name;
      VP_TRY_ASSIGN(std::string_view member_name, c_.expect_identifier());
      member.name = std::string(member_name);
      if (c_.at(TokenKind::Eq)) {
        c_.advance();
        VP_TRY_ASSIGN(member.value, parse_expression(c_, m_.tree.exprs));
      }
      VP_TRY(c_.expect_end_of_statement());
      m_.constants.push_back(std::move(member));
    }
    VP_TRY(c_.expect_keyword("end"));
    VP_TRY(c_.expect_keyword("enum"));
    c_.skip_newlines();
    return {};
  }

  // Const a [As T] = e[, b [As T] = e ...]: one constant per item.
  Result<void> constant(Visibility visibility) {
    VP_TRY(c_.expect_keyword("const"));
    for (;;) {
      ModuleConstant k;
      k.visibility = visibility;
      VP_TRY(declare_module_name(c_.position(), false));
      VP_TRY_ASSIGN(std::string_view name, c_.expect_identifier());
      k.name = std::string(name);
      if (c_.at_keyword("as")) {
        c_.advance();
        VP_TRY_ASSIGN(k.declared_type, parse_type_name(c_));
      }
      VP_TRY(c_.expect_token(TokenKind::Eq));
      VP_TRY_ASSIGN(k.value, parse_expression(c_, m_.tree.exprs));
      m_.constants.push_back(std::move(k));
      if (!c_.at(TokenKind::Comma)) break;
      c_.advance();
    }
    c_.skip_line();
    return {};
  }

  Result<void> variables(Visibility visibility) {
    for (;;) {
      if (!c_.at(TokenKind::Ident)) {
        c_.skip_line();
        return {};
      }
      ModuleVariable v;
      v.visibility = visibility;
      // Declare and Event lines declare no variable; WithEvents stands before the variable's name.
      const std::string_view first = c_.current().text();
      if (first == "withevents" && c_.peek_is(1, TokenKind::Ident)) {
        VP_TRY(declare_module_name(c_.position() + 1, false));
      } else if (first != "declare" && first != "event") {
        VP_TRY(declare_module_name(c_.position(), false));
      }
      v.name = std::string(c_.advance().text());
      if (c_.at(TokenKind::LParen)) {
        c_.advance();
        v.is_array = true;
        if (!c_.at(TokenKind::RParen)) {
          for (;;) {
            VP_TRY_ASSIGN(DimBound bound, parse_dim_bound(c_, m_.tree));
            v.dims.push_back(bound);
            if (!c_.at(TokenKind::Comma)) break;
            c_.advance();
          }
        }
        VP_TRY(c_.expect_token(TokenKind::RParen));
      }
      // The rest of the declarator; a colon does not end it. The last "As <word>" gives the type.
      while (!c_.at(TokenKind::Comma) && !c_.at(TokenKind::Newline) && !c_.at(TokenKind::Eof)) {
        if (c_.at_keyword("as") && c_.peek_is(1, TokenKind::Ident)) {
          c_.advance();
          if (!v.is_array && c_.at_keyword("new") && c_.peek_is(1, TokenKind::Ident)) {
            c_.advance();
            VP_TRY_ASSIGN(std::string type, parse_type_name(c_));
            v.new_source = add_as_new_source(m_.tree.exprs, type);
            v.declared_type = std::move(type);
          } else {
            VP_TRY_ASSIGN(v.declared_type, parse_type_name(c_));
          }
        } else {
          c_.advance();
        }
      }
      (m_.is_class_module == 1 ? m_.class_variables : m_.module_variables).push_back(std::move(v));
      if (!c_.at(TokenKind::Comma)) {
        c_.skip_line();
        return {};
      }
      c_.advance();
    }
  }

  // VBA refuses a second module-level declaration of a name in one module: two variables or
  // constants, or a variable or constant and a procedure, in any case and with any visibility.
  // Procedures of one name are not counted here (Property Get, Let and Set of a name share it).
  // Fails pointing at the token at `index` (an identifier, lower-case) when the name was taken.
  // Names declared between #If and #End If are not counted: each branch may declare them anew.
  Result<void> declare_module_name(size_t index, bool procedure) {
    const Token& t = c_.peek(index - c_.position());
    if (!t.is(TokenKind::Ident) || conditional_depth_ > 0) return {};
    auto [it, inserted] = module_names_.try_emplace(t.text(), procedure);
    if (inserted || (procedure && it->second)) return {};
    return c_.fail_at(index, kMsgDuplicateDeclaration);
  }

  ParserCursor& c_;
  ParsedModule m_;
  // The names declared at module level so far, to whether a procedure declared them.
  absl::flat_hash_map<std::string_view, bool> module_names_;
  uint32_t conditional_depth_ = 0;  // the #If blocks open at module level
  // The first token of the module-level line being read (Public in Public Sub): where a block it
  // opens and leaves open is reported.
  size_t declaration_start_ = 0;
  bool static_procedure_ = false;  // the line's modifiers hold Static
};

}  // namespace

Result<ParsedModule> parse_module(ParserCursor& c) { return ModuleParser(c).run(); }

}  // namespace vorpane
