/*
 * Renders a parsed module, a block or a single statement as indented plain text, with child nodes
 * looked up by id in the SyntaxTree. One StmtPrinter appends to one buffer: a statement writes its
 * kind name, its fields in parentheses and then its nested blocks, which call back into the
 * statement printer one level deeper. A statement leaves its last line open, and the block loop
 * that holds it ends that line. The module printer writes header, declarations and warnings first,
 * then the procedures, whose bodies go through the same block printer. Absent names and texts
 * print as a hyphen so that the later fields keep their places, except for a few optional trailing
 * fields that are left out altogether.
 */
#include "parser/stmt_print.h"

#include "parser/expr_print.h"
#include "types/text_quote.h"

#include <fmt/format.h>

namespace vorpane {

namespace {

// Holds the output buffer for one printing run. The methods append straight to that buffer and
// return nothing, so the order of the calls is the order of the text. The tree is held by
// reference and must outlive the printer.
class StmtPrinter {
 public:
  StmtPrinter(const SyntaxTree& tree, PrintOptions options) : tree_(tree), options_(options) {}

  // Prints each entry on its own line or lines, ending with a newline. An empty block adds
  // nothing. The indentation comes before the span, so with spans on an entry at indent 1 starts
  // with two spaces, then "@12-30 ", then the kind name.
  void block(StmtBlock b, int indent) {
    for (const StmtEntry& entry : tree_.stmts.block(b)) {
      pad(indent);
      if (options_.spans) out_ += fmt::format("@{}-{} ", entry.span_start, entry.span_end);
      stmt(entry.stmt, indent);
      out_ += '\n';
    }
  }

  // The statement's line; the blocks of a compound statement follow on lines of their own.
  void stmt(const Stmt& s, int indent) {
    // Written before the switch, so a kind that has no case of its own still prints its name.
    // Spans are not printed here but by block(), because they belong to the entry and not to the
    // statement.
    out_ += stmt_kind_name(s.kind);
    switch (s.kind) {
      case StmtKind::DebugPrint:
        fields([&] { exprs(s.args()); });
        return;
      case StmtKind::DebugAssert:
        fields([&] { expr(s.condition()); });
        return;
      case StmtKind::Assign:
        fields([&] { bare(s.name()); sep(); expr(s.value()); });
        return;
      case StmtKind::ConstDeclare:
        fields([&] {
          bare(s.name()); sep(); expr(s.value());
          // An absent type is dropped together with its separator, unlike a field printed by
          // bare() alone, which would show a hyphen. Two fields here therefore mean a constant
          // without a declared type.
          if (s.type_name().present()) { sep(); bare(s.type_name()); }
        });
        return;
      case StmtKind::CellsWrite:
        fields([&] { expr(s.row()); sep(); expr(s.col()); sep(); expr(s.value()); });
        return;
      case StmtKind::CalculationWrite:
        fields([&] { expr(s.value()); });
        return;
      case StmtKind::ApplicationPropertyWrite:
        fields([&] { bare(s.property()); sep(); expr(s.value()); });
        return;
      case StmtKind::RangeWrite:
        fields([&] { quoted(s.address()); sep(); expr(s.value()); sep(); flag(s.formula()); });
        return;
      case StmtKind::RangeCopy:
        fields([&] { quoted(s.address()); sep(); quoted(s.destination()); });
        return;
      case StmtKind::ObjectRangeCopy:
        fields([&] { bare(s.object()); sep(); quoted(s.destination()); });
        return;
      case StmtKind::SetVariable:
        fields([&] { bare(s.name()); sep(); object(s.source()); });
        return;
      case StmtKind::CollectionAdd:
        fields([&] {
          // The commas after before() are comma operators, which run left to right, so the output
          // order is the same as with semicolons.
          bare(s.object()); sep(); expr(s.item()); sep(); expr(s.key()); sep(); expr(s.before()),
              sep(), expr(s.after());
        });
        return;
      case StmtKind::CollectionRemove:
        fields([&] { bare(s.object()); sep(); expr(s.key()); });
        return;
      case StmtKind::NamesAdd:
        // Read by slot position instead of through named accessors, so a change to the order in
        // which these three slots are filled also changes the printed order.
        fields([&] { expr(s.e[0]); sep(); expr(s.e[1]); sep(); expr(s.e[2]); });
        return;
      case StmtKind::RangePaste:
        fields([&] { quoted(s.address()); sep(); expr(s.option()); });
        return;
      case StmtKind::SheetPaste:
        fields([&] { quoted(s.destination()); sep(); expr(s.sheet()); });
        return;
      case StmtKind::SheetProtect:
        fields([&] { expr(s.sheet()); sep(); expr(s.user_interface_only()); sep(); flag(s.protect()); });
        return;
      case StmtKind::RangeClear:
        fields([&] { quoted(s.address()); sep(); flag(s.contents_only()); });
        return;
      case StmtKind::RangeOffsetWrite:
        fields([&] {
          quoted(s.address()); sep(); expr(s.row_offset()); sep(); expr(s.col_offset()); sep();
              expr(s.value());
        });
        return;
      case StmtKind::RangeDelete:
      case StmtKind::RangeInsert:
        fields([&] { quoted(s.address()); sep(); flag(s.entire_column()); });
        return;
      case StmtKind::RowColumnDelete:
      case StmtKind::RowColumnInsert:
        fields([&] { expr(s.index()); sep(); flag(s.columns()); });
        return;
      case StmtKind::RangeSort:
        fields([&] { quoted(s.address()); sep(); exprs(s.args()); });
        return;
      case StmtKind::RangeAutoFilter:
        fields([&] { quoted(s.address()); sep(); exprs(s.args()); });
        return;
      case StmtKind::RangeNameWrite:
        fields([&] { quoted(s.address()); sep(); quoted(s.range_name()); });
        return;
      case StmtKind::ObjectCellsWrite:
        fields([&] {
          expr(s.sheet()); sep(); expr(s.row()); sep(); expr(s.col()); sep(); expr(s.value());
        });
        return;
      case StmtKind::SheetRangeWrite:
        fields([&] {
          quoted(s.address()); sep(); expr(s.sheet()); sep(); expr(s.value()); sep();
              flag(s.formula());
        });
        return;
      case StmtKind::SheetPropertyWrite:
        fields([&] { bare(s.property()); sep(); expr(s.sheet()); sep(); expr(s.value()); });
        return;
      case StmtKind::SheetActivate:
      case StmtKind::SheetDelete:
      case StmtKind::SheetAdd:
        fields([&] { expr(s.sheet()); });
        return;
      case StmtKind::WithSheet:
        fields([&] { quoted(s.sheet_name()); });
        body(s.body(), indent);
        return;
      case StmtKind::ForNext:
        fields([&] {
          bare(s.variable()); sep(); expr(s.start()); sep(); expr(s.end()); sep(); expr(s.step());
        });
        body(s.body(), indent);
        return;
      case StmtKind::ForEach:
        fields([&] { bare(s.variable()); sep(); for_each_source(s); });
        body(s.body(), indent);
        return;
      case StmtKind::If:
        fields([&] { expr(s.condition()); });
        body(s.then_block(), indent);
        // The else-if branches are a block of their own, printed as ordinary entries one level
        // below a single "ElseIf" line, however many branches there are.
        if (!s.else_ifs().empty()) {
          line("ElseIf", indent);
          body(s.else_ifs(), indent);
        }
        // An Else with no statements prints nothing, so in this output it looks the same as an If
        // without an Else.
        if (!s.else_block().empty()) {
          line("Else", indent);
          body(s.else_block(), indent);
        }
        return;
      case StmtKind::DoLoop:
        // Both condition places are printed, with a hyphen for a missing one, so the text shows
        // where the test stands: a condition c tested before the body gives (While(c), -), one
        // tested after it gives (-, While(c)), and a plain Do has two hyphens.
        fields([&] { loop_condition(s.pre()); sep(); loop_condition(s.post()); });
        body(s.body(), indent);
        return;
      case StmtKind::SelectCase:
        fields([&] { expr(s.selector()); });
        for (const CaseArm& arm : tree_.stmts.arms(s.arms())) {
          // Arms sit one level below the Select and their statements two levels below, since
          // body() adds a level itself. For a Select at indent 1 the Case line gets 4 spaces and
          // its statements 6. The trailing space in "Case " separates the word from the tests that
          // follow on the same line.
          line("Case ", indent + 1);
          case_tests(arm.tests);
          body(arm.body, indent + 1);
        }
        if (!s.else_block().empty()) {
          line("Case Else", indent + 1);
          body(s.else_block(), indent + 1);
        }
        return;
      case StmtKind::OnError:
        fields([&] { out_ += std::to_string(s.on_error_mode()); });
        return;
      case StmtKind::OnErrorGoTo:
      case StmtKind::GoTo:
        fields([&] { bare(s.label()); });
        return;
      case StmtKind::ErrRaise:
        fields([&] {
          expr(s.number_expr()); sep(); expr(s.err_source()); sep(); expr(s.description()); sep();
              expr(s.help_file()); sep(); expr(s.help_context());
        });
        return;
      case StmtKind::Label:
      case StmtKind::Erase:
        fields([&] { bare(s.name()); });
        return;
      case StmtKind::DimVariant:
        fields([&] {
          bare(s.name());
          if (s.type_name().present()) { sep(); bare(s.type_name()); }
        });
        return;
      case StmtKind::Resume:
        fields([&] {
          flag(s.resume_next());
          // The label is added only when resuming at a label, so a single field means that there
          // is none.
          if (s.resume_label()) {
            sep();
            bare(s.label());
          }
        });
        return;
      case StmtKind::ProcCall:
        fields([&] {
          bare(s.name()); sep(); exprs(s.args());
          // This suffix and the ones for default members are written only when the flag is set, so
          // the common form stays free of an extra field.
          if (s.by_value_argument()) out_ += ", by value";
        });
        return;
      case StmtKind::ObjectMethodCall:
        fields([&] { bare(s.object()); sep(); bare(s.method()); sep(); exprs(s.args()); });
        return;
      case StmtKind::MemberSet:
        fields([&] {
          bare(s.object()); sep(); bare(s.member()); sep(); exprs(s.args()); sep();
              object(s.source());
        });
        return;
      case StmtKind::MemberLet:
        fields([&] {
          bare(s.object()); sep(); bare(s.member()); sep(); exprs(s.args()); sep(); expr(s.value());
          if (s.default_member()) out_ += ", default member";
        });
        return;
      case StmtKind::ObjectArraySet:
        fields([&] { bare(s.name()); sep(); exprs(s.subscripts()); sep(); object(s.source()); });
        return;
      case StmtKind::StaticDeclare:
        // The wrapped declaration is printed inside the parentheses as a complete statement with
        // its own name and fields. It is looked up through the tree, not stored in the statement
        // itself.
        fields([&] { stmt(tree_.stmts.declaration_of(s), indent); });
        return;
      case StmtKind::DimArray:
        fields([&] {
          bare(s.name()); sep(); bounds(s.bounds());
          if (s.type_name().present()) { sep(); bare(s.type_name()); }
        });
        return;
      case StmtKind::ReDim:
        fields([&] { bare(s.name()); sep(); bounds(s.bounds()); sep(); flag(s.preserve()); });
        return;
      case StmtKind::ReDimMember:
        fields([&] { bare(s.name()); sep(); bare(s.member()); sep(); bounds(s.bounds()); sep(); flag(s.preserve()); });
        return;
      case StmtKind::IndexedAssign:
        fields([&] { bare(s.name()); sep(); exprs(s.args()); sep(); expr(s.value()); });
        return;
      case StmtKind::With:
        fields([&] { with_target(s); });
        body(s.body(), indent);
        return;
      case StmtKind::WithMemberWrite:
        fields([&] { with_path(s); sep(); expr(s.value()); });
        return;
      case StmtKind::MsgBox:
        fields([&] { expr(s.prompt()); });
        return;
      case StmtKind::ObjectMemberWrite:
        fields([&] { bare(s.object()); sep(); bare(s.member()); sep(); expr(s.value()); });
        return;
      case StmtKind::DimTyped:
        fields([&] { bare(s.name()); sep(); bare(s.type_name()); });
        return;
      case StmtKind::DimNew:
        fields([&] { bare(s.name()); sep(); bare(s.type_name()); sep(); object(s.source()); });
        return;
      case StmtKind::DimTypedArray:
        fields([&] { bare(s.name()); sep(); bounds(s.bounds()); sep(); bare(s.type_name()); });
        return;
      case StmtKind::Sequence:
        fields([&] {
          // The inner statements stay on one line within the brackets and get no spans, because
          // they go directly to stmt() and not through block(). The indent is passed on unchanged,
          // so a compound statement among them would place its body relative to the enclosing
          // line.
          append_bracketed(out_, tree_.stmts.statements(s.statements()),
                           [&](const Stmt& inner) { stmt(inner, indent); });
        });
        return;
      case StmtKind::ElementFieldAssign:
        fields([&] { bare(s.name()); sep(); texts(s.members()); sep(); expr(s.value()); });
        return;
      case StmtKind::ArrayElementAssign:
        fields([&] {
          bare(s.name()); sep(); exprs(s.subscripts()); sep(); bare(s.field()); sep();
              expr(s.value());
        });
        return;
      case StmtKind::RangePropertyWrite:
        fields([&] {
          quoted(s.address()); sep(); quoted(s.range_property()); sep(); out_ += std::to_string(s.entire_lines());
              sep(); expr(s.value());
        });
        return;
      case StmtKind::RowColumnPropertyWrite:
        fields([&] {
          expr(s.line_index()); sep(); flag(s.columns()); sep(); quoted(s.range_property()); sep(); expr(s.value());
        });
        return;
      case StmtKind::Unsupported:
        fields([&] {
          quoted(s.message());
          // The callee and arguments are known only for a bare call; any other unsupported
          // statement prints its message alone.
          if (s.bare_call()) { sep(); bare(s.callee()); sep(); exprs(s.args()); }
        });
        return;
      // Because of this default the compiler need not warn about an enumerator without a case. A
      // new kind that has fields needs its own case above, otherwise its fields are silently
      // missing from the output.
      default:
        return;  // kinds without fields
    }
  }

  // Moves the buffer out, so this is the last call on a printer; its text must not be relied on
  // afterwards.
  std::string take() { return std::move(out_); }
  std::string& out() { return out_; }

 private:
  // Adds only the parentheses. The callable writes the separators itself, which lets it skip an
  // optional field along with its comma.
  template <class F>
  void fields(F&& f) {
    out_ += '(';
    f();
    out_ += ')';
  }
  // Two spaces per level, so indent 3 gives 6. The indent must not be negative: the cast to size_t
  // would turn it into an enormous count.
  void pad(int indent) { out_.append(static_cast<size_t>(indent) * 2, ' '); }
  // Begins with the newline instead of ending with one, because the text before it is always an
  // open line. The new line is left open too, so that tests or a body can follow.
  void line(std::string_view text, int indent) {
    out_ += '\n';
    pad(indent);
    out_ += text;
  }
  // Opens a new line below the statement's header and prints the block one level deeper. With one
  // entry A under a header at indent 0, the buffer gains a newline, two spaces and A; the newline
  // that block() put after A is removed again, and the enclosing block() adds the one that stays.
  // Keeping both would leave a blank line after each compound statement.
  void body(StmtBlock b, int indent) {
    if (b.empty()) return;
    out_ += '\n';
    block(b, indent + 1);
    out_.pop_back();  // the caller ends the statement's last line
  }
  void sep() { out_ += ", "; }
  void flag(bool v) { out_ += v ? "true" : "false"; }
  // For names and keywords, which are written as they are. Absent is not the same as empty: an
  // absent text gives a hyphen, an empty one gives nothing between the separators.
  void bare(TextRef t) {
    if (t.absent()) {
      out_ += '-';
    } else {
      out_ += tree_.text(t);
    }
  }
  // For free text such as addresses and messages, which may hold commas or parentheses that would
  // otherwise blend into the field list. The hyphen for an absent text stays outside debug_quote.
  void quoted(TextRef t) {
    if (t.absent()) {
      out_ += '-';
    } else {
      out_ += debug_quote(tree_.text(t));
    }
  }
  // The id is passed on unchecked, so what an absent expression looks like is decided by
  // expr_text, not here.
  void expr(ExprId id) { out_ += expr_text(tree_.exprs, id); }
  void object(ObjectId id) { out_ += object_expr_text(tree_.exprs, id); }
  // The callback appends to the same buffer that append_bracketed is writing to, so the elements
  // land between its brackets in order. The other list helpers work the same way.
  void exprs(IdRange r) {
    append_bracketed(out_, tree_.exprs.exprs(r), [&](ExprId id) { expr(id); });
  }
  void texts(IdRange r) {
    append_bracketed(out_, tree_.exprs.texts(r), [&](TextRef t) { bare(t); });
  }
  void bounds(IdRange r) {
    append_bracketed(out_, tree_.stmts.bounds(r), [&](const DimBound& b) {
      // Only a lower bound written in the source is shown: an upper bound u alone prints as u, and
      // with a lower bound l as "l To u". The module's Option Base is not applied.
      if (b.lower != kNoExpr) {
        expr(b.lower);
        out_ += " To ";
      }
      expr(b.upper);
    });
  }
  // The tests of one Case line as a list. A plain value prints as its expression, "a To b" as
  // Range(a, b), and a comparison as Is(operator, a), with the operator first.
  void case_tests(IdRange r) {
    append_bracketed(out_, tree_.stmts.tests(r), [&](const CaseTest& t) {
      switch (t.kind) {
        case CaseTestKind::Value:
          expr(t.value());
          break;
        case CaseTestKind::Range:
          out_ += "Range(";
          expr(t.from());
          sep();
          expr(t.to());
          out_ += ')';
          break;
        case CaseTestKind::Is:
          out_ += "Is(";
          out_ += binary_op_name(t.op);
          sep();
          expr(t.value());
          out_ += ')';
          break;
      }
    });
  }
  void loop_condition(std::optional<LoopCondition> c) {
    if (!c) {
      out_ += '-';
      return;
    }
    out_ += c->kind == LoopConditionKind::While ? "While(" : "Until(";
    expr(c->condition);
    out_ += ')';
  }
  void for_each_source(const Stmt& s) {
    // Indexed by the enum's numeric value, so the names must follow the order of ForEachSourceKind
    // and cover each of its values; a kind beyond the last name would read past the array.
    static constexpr std::string_view kNames[] = {"Range", "Variable", "Keys", "Items", "Worksheets"};
    out_ += kNames[static_cast<size_t>(s.for_each_kind())];
    out_ += '(';
    // A range source is address text and is quoted; for the other kinds the text is printed bare.
    if (s.for_each_kind() == ForEachSourceKind::Range) {
      quoted(s.source_text());
    } else {
      bare(s.source_text());
    }
    out_ += ')';
  }
  void with_target(const Stmt& s) {
    switch (s.with_target()) {
      case WithTargetKind::Object:
        out_ += "Object(";
        object(s.source());
        out_ += ')';
        return;
      case WithTargetKind::Cells:
        out_ += "Cells(";
        expr(s.row());
        sep();
        expr(s.col());
        out_ += ')';
        return;
      case WithTargetKind::Variable:
        out_ += "Variable(";
        bare(s.target_name());
        out_ += ')';
        return;
      // The one target without parentheses, as there is nothing to show for it.
      case WithTargetKind::Unmodeled:
        out_ += "Unmodeled";
        return;
    }
  }
  // Each case opens its own parenthesis and leaves it to the shared line after the switch to close
  // it, so a new case must break, not return. The member list comes last in each form, after the
  // cell or address it starts from.
  void with_path(const Stmt& s) {
    switch (s.with_path()) {
      case WithPathKind::Members:
        out_ += "Members(";
        texts(s.members());
        break;
      case WithPathKind::Cells:
        out_ += "Cells(";
        expr(s.row());
        sep();
        expr(s.col());
        sep();
        texts(s.members());
        break;
      case WithPathKind::Range:
        out_ += "Range(";
        quoted(s.address());
        sep();
        texts(s.members());
        break;
    }
    out_ += ')';
  }

  const SyntaxTree& tree_;
  PrintOptions options_;
  std::string out_;
};

std::string_view visibility_name(Visibility v) {
  switch (v) {
    case Visibility::Public:
      return "Public";
    case Visibility::Private:
      return "Private";
    case Visibility::Friend:
      return "Friend";
  }
  // Reached only by a value outside the enumerators. With no default in the switch, the compiler
  // can still warn when a new enumerator is not handled.
  return "?";
}

// Prints the parameter list in declaration order, for example "(ByVal x As Long, ParamArray
// rest())". Names and types live in lists parallel to params, so both must have at least as many
// entries as params; the index is not checked.
void params_text(std::string& out, const ParsedModule& m, const Procedure& p) {
  // Indexed by ParamKind, so the order of the prefixes must match the enum. The empty first entry
  // is for a parameter written without any passing keyword, which keeps it distinct from an
  // explicit ByRef.
  static constexpr std::string_view kPrefixes[] = {"",          "ByRef ",          "ByVal ",
                                                   "Optional ", "ByVal Optional ", "ParamArray "};
  out += '(';
  for (size_t i = 0; i < p.params.size(); ++i) {
    if (i > 0) out += ", ";
    const ParamDecl& d = p.params[i];
    out += kPrefixes[static_cast<size_t>(d.kind)];
    out += p.param_names[i];
    if (d.kind == ParamKind::ParamArray) out += "()";
    if (p.param_types[i]) out += " As " + *p.param_types[i];
    if (d.default_value != kNoExpr) out += " = " + expr_text(m.tree.exprs, d.default_value);
  }
  out += ')';
}

// Writes a heading line and then the body at indent 1. The return type is a separate argument
// because p is seen only as a plain Procedure; subs pass nullopt. A static procedure x in module M
// gives "sub x() Public Static in M". An empty body leaves just the heading.
void procedure_text(std::string& out, const ParsedModule& m, std::string_view head,
                    const Procedure& p, const std::optional<std::string>& return_type,
                    PrintOptions options) {
  out += head;
  out += ' ';
  out += p.name;
  params_text(out, m, p);
  if (return_type) out += " As " + *return_type;
  out += ' ';
  out += visibility_name(p.visibility);
  if (p.is_static) out += " Static";
  if (p.module_name) out += " in " + *p.module_name;
  out += '\n';
  out += block_text(m.tree, p.body, options, 1);
}

// The same notation as StmtPrinter::bounds, but for dimensions kept in a vector instead of an id
// range in the tree. Dimensions with upper bound a, then l To b, give "[a, l To b]"; an array
// without dimensions gives "[]".
void bounds_text(std::string& out, const ParsedModule& m, const std::vector<DimBound>& dims) {
  out += '[';
  for (size_t i = 0; i < dims.size(); ++i) {
    if (i > 0) out += ", ";
    if (dims[i].lower != kNoExpr) out += expr_text(m.tree.exprs, dims[i].lower) + " To ";
    out += expr_text(m.tree.exprs, dims[i].upper);
  }
  out += ']';
}

void variable_text(std::string& out, const ParsedModule& m, std::string_view list,
                   const ModuleVariable& v) {
  out += fmt::format("var {} {}", list, v.name);
  if (v.is_array) bounds_text(out, m, v.dims);
  // Whether there is a creation expression decides between "As New" and "As"; the expression
  // itself is not printed. Without a declared type neither form appears.
  if (v.declared_type) out += (v.new_source != kNoObject ? " As New " : " As ") + *v.declared_type;
  out += ' ';
  out += visibility_name(v.visibility);
  out += '\n';
}

}  // namespace

// The result has no trailing newline, since only block() ends lines. The spans option shows up
// only in nested blocks, as the statement itself has no entry here to take a span from.
std::string stmt_text(const SyntaxTree& tree, const Stmt& stmt, PrintOptions options) {
  StmtPrinter p(tree, options);
  p.stmt(stmt, 0);
  return p.take();
}

// Unlike the text of a single statement, this ends with a newline, or is empty for an empty block,
// so procedure_text can append it directly after its heading line.
std::string block_text(const SyntaxTree& tree, StmtBlock block, PrintOptions options, int indent) {
  StmtPrinter p(tree, options);
  p.block(block, indent);
  return p.take();
}

// Output is grouped by category in a fixed order, not in source order: a function written above a
// sub still prints after it. Within a category the order of the module's lists is kept.
std::string module_text(const ParsedModule& m, PrintOptions options) {
  std::string out = fmt::format("module {} class={} explicit={} base={} compare={}\n",
                                m.module_name ? debug_quote(*m.module_name) : "-",
                                m.is_class_module, m.option_explicit, m.option_base,
                                static_cast<int>(m.option_compare));
  for (const std::string& name : m.implements) out += "implements " + name + '\n';
  for (const TypeDefinition& t : m.types) {
    out += "type " + t.name;
    if (options.spans) out += fmt::format(" @{}-{}", t.start, t.end);
    out += " [";
    for (size_t i = 0; i < t.fields.size(); ++i) {
      if (i > 0) out += ", ";
      out += t.fields[i].name;
      // The parenthesis opens before the first dimension and closes after the last, so a field
      // without bounds gets none. Two dimensions give "f(0 To 3, 1 To 5)". The bounds are
      // formatted directly as values here, not as expressions from the tree.
      for (size_t b = 0; b < t.fields[i].bounds.size(); ++b) {
        const auto [lower, upper] = t.fields[i].bounds[b];
        out += fmt::format("{}{} To {}", b == 0 ? "(" : ", ", lower, upper);
        if (b + 1 == t.fields[i].bounds.size()) out += ')';
      }
      out += " As " + t.fields[i].type_name;
    }
    out += "]\n";
  }
  for (const ModuleConstant& k : m.constants) {
    out += "const " + k.name;
    if (k.declared_type) out += " As " + *k.declared_type;
    if (k.value != kNoExpr) out += " = " + expr_text(m.tree.exprs, k.value);
    out += ' ';
    out += visibility_name(k.visibility);
    // Constants that carry an enum name share this list with ordinary ones, and the suffix is what
    // tells them apart.
    if (k.enum_name) out += " enum " + *k.enum_name;
    out += '\n';
  }
  for (const ModuleVariable& v : m.module_variables) variable_text(out, m, "module", v);
  for (const ModuleVariable& v : m.class_variables) variable_text(out, m, "class", v);
  for (const ModuleWarning& w : m.warnings) {
    out += "warning ";
    if (options.spans) out += fmt::format("@{}-{} ", w.start, w.end);
    out += debug_quote(w.message) + '\n';
  }
  for (const Procedure& p : m.subs) procedure_text(out, m, "sub", p, std::nullopt, options);
  for (const FunctionProcedure& f : m.functions) {
    procedure_text(out, m, "function", f, f.return_type, options);
  }
  // Indexed by the property kind, so the order get, let, set must match that enum. The return type
  // is passed for all three and printed only where one is present.
  static constexpr std::string_view kPropertyHeads[] = {"property get", "property let",
                                                        "property set"};
  for (const PropertyProcedure& p : m.properties) {
    procedure_text(out, m, kPropertyHeads[static_cast<size_t>(p.kind)], p, p.return_type, options);
  }
  return out;
}

}  // namespace vorpane
