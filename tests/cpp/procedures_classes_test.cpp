// Class modules end to end: projects of several modules loaded and run, instances, properties,
// Implements, termination and the checks made before a run.
#include "vba_test_util.h"

#include "vm/engine/project_loader.h"
#include "vm/engine/run_failure.h"
#include "vm/engine/static_checks.h"
#include "vm/procedures/class_calls.h"
#include "vm/procedures/class_instances.h"
#include "vm/procedures/implements_check.h"
#include "vm/procedures/instance_release.h"
#include "vm/value_budgets.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace vorpane::testing {
namespace {

// A class module's source: the class header, its name, then the body.
std::string class_module(std::string_view name, std::string_view body) {
  // The header is what makes the loader treat a source as a class. Modules passed without it are
  // standard modules, whose procedures can be called by bare name and can serve as the entry. A
  // class's own Sub Main is not found as an entry, as the duplicate checks further down show.
  return "VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1\nEND\nAttribute VB_Name = \"" + std::string(name) + "\"\n" +
         std::string(body);
}

// Tokenizes each source in the order given and keeps that order, which matters because some tests
// name a class before its module is loaded. The pairs are taken by value, so callers can pass
// braced lists or move a vector in.
std::vector<VbaModule> project(std::vector<std::pair<std::string, std::string>> sources) {
  std::vector<VbaModule> modules;
  for (auto& [name, source] : sources) {
    auto parsed = tokenize(source);
    // This is an expectation and not an assertion, because a function that returns a value cannot
    // use ASSERT. The loop therefore goes on after a failed parse, and the name in the message
    // tells which module was at fault.
    EXPECT_TRUE(parsed) << name << ": " << (parsed ? "" : parsed.error());
    // A module that failed to tokenize goes in empty, so the error result is not dereferenced and
    // the other modules keep their places.
    modules.push_back(VbaModule{name, parsed ? std::move(*parsed) : ParsedModule{}});
  }
  return modules;
}

// Runs Main of the project and gives the lines it printed with Debug.Print, or its failure.
Result<std::vector<std::string>> run_project(VmState& state, std::vector<std::pair<std::string, std::string>> sources,
                                             std::string_view entry = "Main") {
  // A load failure and a run failure both come back here as the same kind of error text. On
  // failure the lines printed so far are not returned, but tests can still read them from
  // state.run.print_log, as the Add and Remove test does.
  auto r = load_vba_project(state, project(std::move(sources)), entry);
  if (!r) return fail(r.error());
  // The log is copied out, so the returned lines stay valid when the state is used for another
  // run.
  return state.run.print_log;
}

using Lines = std::vector<std::string>;

// Class_Initialize sets n to 10, Bump adds 5 to make 15, and Twice gives 30. The write c.n = 1
// from Main then lands in the same field the methods use. Without the initializer the first line
// would be 5.
TEST(ClassProject, CounterWithInitializeFieldsAndMethods) {
  VmState state = new_vm_state();
  auto out = run_project(state, {{"Counter", class_module("Counter",
                                                           "Public n As Long\n"
                                                           "Private Sub Class_Initialize()\nn = 10\nEnd Sub\n"
                                                           "Public Sub Bump(by)\nn = n + by\nEnd Sub\n"
                                                           "Public Function Twice()\nTwice = n * 2\nEnd Function\n")},
                                 {"Main", "Sub Main()\nDim c As Counter\nSet c = New Counter\nc.Bump 5\n"
                                          "Debug.Print c.n\nDebug.Print c.Twice()\nc.n = 1\nDebug.Print c.n\nEnd Sub\n"}});
  // The assertion has to come before *out is read below, since a failed result holds no lines. The
  // same order is kept through the rest of the tests.
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, (Lines{"15", "30", "1"}));
}

// As New at module level names a class of a module loaded after it; the class's own As New field
// holds its Collection from the start, and Class_Initialize runs when the run starts.
TEST(ClassProject, AsNewAtModuleLevelOfAClassLoadedLater) {
  VmState state = new_vm_state();
  auto out = run_project(state, {{"Main", "Private tally As New Tally\nPublic seen As New Collection\n"
                                          "Sub Main()\ntally.Put 4\ntally.Put 5\nseen.Add 1\n"
                                          "Debug.Print tally.Count\nDebug.Print seen.Count\nEnd Sub\n"},
                                 {"Tally", class_module("Tally",
                                                        "Private items As New Collection\n"
                                                        "Private Sub Class_Initialize()\nDebug.Print \"made\"\nEnd Sub\n"
                                                        "Public Sub Put(x)\nitems.Add x\nEnd Sub\n"
                                                        "Public Function Count()\nCount = items.Count\nEnd Function\n")}});
  ASSERT_TRUE(out) << out.error();
  // "made" appears once although tally is used three times, so the calls share one instance. Its
  // items collection holds both values, giving 2, while seen is a separate Collection with a count
  // of 1.
  EXPECT_EQ(*out, (Lines{"made", "2", "1"}));
}

TEST(ClassProject, AFieldBuiltPieceByPieceLeavesTheTextsReadFromItAlone) {
  // The text put in keep is read after the first Add and printed after three more. If appending
  // changed shared text in place, the first line would also carry 1;2;3; at its end.
  VmState state = new_vm_state();
  auto out = run_project(state, {{"Builder", class_module("Builder",
                                                           "Private buf As String\n"
                                                           "Public Sub Add(piece)\nbuf = buf & piece & \";\"\nEnd Sub\n"
                                                           "Public Function Text()\nText = buf\nEnd Function\n")},
                                 {"Main", "Sub Main()\nDim b As Builder\nSet b = New Builder\n"
                                          "b.Add \"abcdefghijklmnop\"\nkeep = b.Text()\n"
                                          "For i = 1 To 3\nb.Add i\nNext\n"
                                          "Debug.Print keep\nDebug.Print b.Text()\nEnd Sub\n"}});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, (Lines{"abcdefghijklmnop;", "abcdefghijklmnop;1;2;3;"}));
}

// An interface, two classes implementing it (one through Private IShape_ members, one through
// plain names) and a standard module that uses them only through the interface.
const char kShape[] =
    "Public Function Area() As Double\nEnd Function\n"
    "Public Property Get Name() As String\nEnd Property\n"
    "Public Sub Scale(ByVal f As Double)\nEnd Sub\n";
// The radius starts at 1 through Class_Initialize, so a new Circle has area 3. Every interface
// member is Private and carries the IShape_ prefix, which leaves the class with no public Area,
// Name or Scale. The tests of private access depend on that.
const char kCircle[] =
    "Private r As Double\nImplements IShape\n"
    "Private Sub Class_Initialize()\nr = 1\nEnd Sub\n"
    "Private Function IShape_Area() As Double\nIShape_Area = 3 * r * r\nEnd Function\n"
    "Private Property Get IShape_Name() As String\nIShape_Name = \"circle\"\nEnd Property\n"
    "Private Sub IShape_Scale(ByVal f As Double)\nr = r * f\nEnd Sub\n";
// Here the interface is met by Public members with plain names, so the same members can be called
// both through IShape and on a Square variable. The side has no initializer and must be set before
// the area means anything.
const char kSquare[] =
    "Implements IShape\nPublic side As Double\n"
    "Public Function Area() As Double\nArea = side * side\nEnd Function\n"
    "Public Property Get Name() As String\nName = \"square\"\nEnd Property\n"
    "Public Sub Scale(ByVal f As Double)\nside = side * f\nEnd Sub\n";

// Builds the four modules with the caller's Main in last place. The Main text must be a whole
// module, Sub line included, because nothing is wrapped around it here.
std::vector<std::pair<std::string, std::string>> shapes(std::string main) {
  return {{"IShape", class_module("IShape", kShape)},
          {"Circle", class_module("Circle", kCircle)},
          {"Square", class_module("Square", kSquare)},
          {"Main", std::move(main)}};
}

TEST(ClassProject, InterfaceHierarchyDispatchesThroughImplementations) {
  VmState state = new_vm_state();
  // The circle starts with r = 1 and area 3. Scale 2 makes r = 2, so the area becomes 3 * 2 * 2 =
  // 12. Setting s to q then sends the same Show calls to the Square, where side 2 gives 4. The
  // last line calls Name on q directly, without the interface.
  auto out = run_project(state, shapes("Sub Main()\nDim s As IShape\nDim q As Square\n"
                                       "Set q = New Square\nq.side = 2\n"
                                       "Set s = New Circle\nCall Show(s)\ns.Scale 2\nCall Show(s)\n"
                                       "Set s = q\nCall Show(s)\nDebug.Print q.Name\nEnd Sub\n"
                                       "Sub Show(x As IShape)\nDebug.Print x.Name & \" \" & x.Area()\nEnd Sub\n"));
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, (Lines{"circle 3", "circle 12", "square 4", "square"}));
}

TEST(ClassProject, PrivateImplementationIsReachableOnlyThroughTheInterface) {
  // Each case is the body of Main and the exact failure text expected. Member and class names come
  // back in lower case whatever the source used.
  struct Case {
    std::string main;
    std::string message;
  };
  // The message depends on the type of the variable and on the form of the use. Through Circle, a
  // Private member is reported as Private, even when the variable is As Object. Through IShape,
  // the failure names the interface and the kind looked for: a Property in an expression, a Sub in
  // a Call. The last cases cover a variable set back to Nothing, a Set of the wrong class, and New
  // with a class no module defines.
  const std::vector<Case> cases = {
      {"Dim c As Circle\nSet c = New Circle\nx = c.IShape_Area()", "Class member 'ishape_area' is Private"},
      {"Dim c As Circle\nSet c = New Circle\nc.IShape_Scale 2", "Class member 'ishape_scale' is Private"},
      {"Dim c As Object\nSet c = New Circle\nx = c.r", "Class member 'r' is Private"},
      {"Dim c As Circle\nSet c = New Circle\nc.r = 2", "Class member 'r' is Private"},
      {"Dim c As Circle\nSet c = New Circle\nx = c.Area()", "Property 'Get area' not found"},
      {"Dim c As Circle\nSet c = New Circle\nCall c.Draw", "'draw': Object doesn't support this property or method"},
      {"Dim c As Circle\nSet c = New Circle\nx = c.Nope", "'nope': Object doesn't support this property or method"},
      {"Dim s As IShape\nSet s = New Circle\nx = s.Perimeter()", "Interface 'ishape' has no Property 'perimeter'"},
      {"Dim s As IShape\nSet s = New Circle\nCall s.Draw", "Interface 'ishape' has no Sub 'draw'"},
      {"Dim s As IShape\nSet s = New Square\nSet s = Nothing\nx = s.Area()",
       "Object variable or With block variable not set"},
      {"Dim s As IShape\nSet s = New Collection", "Object variable 's' requires 'ishape'"},
      {"Dim s As Square\nSet s = New Circle", "Object variable 's' requires 'square'"},
      {"Set s = New Triangle", "Class 'triangle' is not registered"},
  };
  for (const Case& c : cases) {
    // A fresh state per case keeps the classes, variables and error of one failed run out of the
    // next.
    VmState state = new_vm_state();
    auto out = run_project(state, shapes("Sub Main()\n" + c.main + "\nEnd Sub\n"));
    ASSERT_FALSE(out) << c.main;
    EXPECT_EQ(out.error(), c.message) << c.main;
  }
}

// A singly linked list of Node instances, each printing its value when it ends.
const char kNode[] =
    "Public Value\nPublic NextNode As Node\n"
    "Private Sub Class_Terminate()\nDebug.Print \"end \" & Value\nEnd Sub\n";
// Push puts the new node in front, so Text reads the newest value first. NextNode must be set
// before head moves: the other way round the node would point at itself and the rest of the list
// would be lost. Pop moves head on by one and does not check for an empty list, so callers must
// have pushed something.
const char kList[] =
    "Private head As Node\nPrivate size As Long\n"
    "Public Sub Push(v)\nDim n As Node\nSet n = New Node\nn.Value = v\nSet n.NextNode = head\n"
    "Set head = n\nsize = size + 1\nEnd Sub\n"
    "Public Property Get Count() As Long\nCount = size\nEnd Property\n"
    "Public Function First() As Node\nSet First = head\nEnd Function\n"
    "Public Function Text()\nDim n As Node\nSet n = head\nText = \"\"\nDo While Not n Is Nothing\n"
    "Text = Text & n.Value\nSet n = n.NextNode\nLoop\nEnd Function\n"
    "Public Sub Pop()\nSet head = head.NextNode\nsize = size - 1\nEnd Sub\n";

TEST(ClassProject, LinkedListBuildsWalksAndReleasesItsNodes) {
  VmState state = new_vm_state();
  // Pushing a, b and c gives "cba" and a count of 3. The variable f holds the head node, so it has
  // to be set to Nothing before Pop. Otherwise "end c" would not be printed inside Pop, ahead of
  // "popped".
  auto out = run_project(state, {{"Node", class_module("Node", kNode)},
                                 {"LinkedList", class_module("LinkedList", kList)},
                                 {"Main", "Sub Main()\nDim l As LinkedList\nSet l = New LinkedList\n"
                                          "l.Push \"a\"\nl.Push \"b\"\nl.Push \"c\"\n"
                                          "Debug.Print l.Text() & \" \" & l.Count\n"
                                          "Dim f As Node\nSet f = l.First()\nDebug.Print f.Value\nSet f = Nothing\n"
                                          "Call l.Pop\nDebug.Print \"popped\"\n"
                                          "Set l = Nothing\nDebug.Print \"cleared\"\nEnd Sub\n"}});
  ASSERT_TRUE(out) << out.error();
  // The popped node goes at the field Set; the rest when the list goes, before the next line runs.
  // (Within one release the nodes end in the order they were made, where VBA ends the head first.)
  EXPECT_EQ(*out, (Lines{"cba 3", "c", "end c", "popped", "end a", "end b", "cleared"}));
  // After the run neither live instances nor the record of those whose Class_Terminate has run may
  // hold anything. An entry left in either would mean that releasing a node did not finish its
  // bookkeeping.
  EXPECT_TRUE(state.run.instances.empty());
  EXPECT_TRUE(state.run.terminated_instances.empty());
}


// A class made of properties: a value with Get and Let, a derived property, an indexed property
// with an Optional index, an object property with Get and Set, and a read-only one.
const char kThermo[] =
    "Private c As Double\nPrivate first, second\nPrivate who As Object\n"
    "Public Property Get Celsius() As Double\nCelsius = c\nEnd Property\n"
    "Public Property Let Celsius(ByVal v As Double)\nc = v\nEnd Property\n"
    "Public Property Get Fahrenheit() As Double\nFahrenheit = c * 9 / 5 + 32\nEnd Property\n"
    "Public Property Let Fahrenheit(ByVal v As Double)\nc = (v - 32) * 5 / 9\nEnd Property\n"
    "Public Property Get Item(Optional i = 1)\nIf i = 1 Then Item = first Else Item = second\nEnd Property\n"
    "Public Property Let Item(i, v)\nIf i = 1 Then first = v Else second = v\nEnd Property\n"
    "Public Property Get Owner() As Object\nSet Owner = who\nEnd Property\n"
    "Public Property Set Owner(o As Object)\nSet who = o\nEnd Property\n"
    "Public Property Get Label() As String\nLabel = \"t\" & c\nIf c > 100 Then Exit Function\nLabel = Label & \"!\"\nEnd Property\n";

TEST(ClassProject, PropertiesForValuesIndexesAndObjects) {
  VmState state = new_vm_state();
  // Celsius 100 reads as 100 * 9 / 5 + 32 = 212, and writing Fahrenheit 212 gives (212 - 32) * 5 /
  // 9 = 100 back. Item() without an index falls to the default i = 1 and reads "one". The variable
  // o is the same instance as u, so o.Celsius = 5 shows in u. Label adds "!" for both, since 100
  // is not greater than 100. In the With block 7 gives 44.6.
  auto out = run_project(state, {{"Thermo", class_module("Thermo", kThermo)},
                                 {"Main", "Sub Main()\nDim t As Thermo\nDim u As Thermo\n"
                                          "Set t = New Thermo\nt.Celsius = 100\nDebug.Print t.Fahrenheit\n"
                                          "t.Fahrenheit = 212\nDebug.Print t.Celsius\n"
                                          "t.Item(2) = \"two\"\nDebug.Print t.Item(2)\nDebug.Print t.Item(i:=2)\n"
                                          "t.Item(1) = \"one\"\nDebug.Print t.Item()\n"
                                          "Set u = New Thermo\nSet t.Owner = u\n"
                                          "Dim o As Thermo\nSet o = t.Owner\nDebug.Print o Is Nothing\no.Celsius = 5\nDebug.Print u.Celsius\n"
                                          "Debug.Print t.Label & \" \" & u.Label\n"
                                          "With t\n.Celsius = 7\nDebug.Print .Fahrenheit\nEnd With\nEnd Sub\n"}});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, (Lines{"212", "100", "two", "two", "one", "False", "5", "t100! t5!", "44.6"}));
}


// Instances that print their tag when they end; Erase of an object array starts a sweep mid-run.
const char kPair[] =
    "Public tag\nPublic other As Pair\nPublic keeper As Keeper\n"
    "Private Sub Class_Terminate()\nDebug.Print \"end \" & tag\n"
    "If Not keeper Is Nothing Then Set keeper.saved = Me\nEnd Sub\n";
// Keeper gives the handler of Pair somewhere to store Me. If the keeper is itself still held, the
// ending instance becomes reachable again through saved, which is the case of the handler that
// keeps its instance.
const char kKeeper[] = "Public saved As Pair\n";

TEST(ClassRelease, TerminateRunsOnceAtTheSweepThatFindsTheInstanceUnreachable) {
  // The bodies run inside a Main that declares sw, so each can force a sweep with Erase sw at a
  // chosen point. The place of an "end" line among the other lines shows which statement released
  // the instance.
  struct Case {
    const char* name;
    const char* body;
    Lines printed;
    size_t remaining;  // instances the locals still hold after the run
  };
  // In the cycle case, Set a = Nothing releases nothing, because b.other still leads to a. Set b =
  // Nothing then cuts off both, and they end in the order they were made. In the With case the
  // block's own hold lasts until End With, so "end w" comes after "inside w". In the Keeper case p
  // ends once, lives on through k.saved, and is later removed without a second "end p". The
  // instance left is k there, and the Factory f in the last case.
  const std::vector<Case> cases = {
      {"released at the Set that drops the last reference",
       "Set a = New Pair\na.tag = \"a\"\nSet a = Nothing\nDebug.Print \"dropped\"\nErase sw\nDebug.Print \"swept\"",
       {"end a", "dropped", "swept"}, 0},
      {"a cycle ends in one pass, each once",
       "Set a = New Pair\na.tag = \"a\"\nSet b = New Pair\nb.tag = \"b\"\nSet a.other = b\nSet b.other = a\n"
       "Set a = Nothing\nSet b = Nothing\nDebug.Print \"dropped\"\nErase sw\nDebug.Print \"swept\"",
       {"end a", "end b", "dropped", "swept"}, 0},
      {"a With block holds its target",
       "Set w = New Pair\nWith w\n.tag = \"w\"\nSet w = Nothing\nErase sw\nDebug.Print \"inside \" & .tag\nEnd With\n"
       "Debug.Print \"after\"",
       {"inside w", "end w", "after"}, 0},
      {"a handler that stores Me keeps the instance, and never runs again",
       "Set k = New Keeper\nSet p = New Pair\np.tag = \"p\"\nSet p.keeper = k\nSet p = Nothing\nErase sw\n"
       "Set s = k.saved\nDebug.Print s.tag\nSet s = Nothing\nSet k.saved = Nothing\nErase sw\nDebug.Print \"gone\"",
       {"end p", "p", "gone"}, 1},
      {"a Function result dropped by a statement goes at once",
       "Set f = New Factory\nCall f.Make(\"m\")\nDebug.Print \"after\"",
       {"end m", "after"}, 1},
  };
  for (const Case& c : cases) {
    VmState state = new_vm_state();
    // All of these classes are loaded for every case, since Pair declares a field As Keeper and
    // the last body needs Factory. Make sets the tag on its own result before returning, so the
    // dropped instance can print "end m".
    auto out = run_project(state, {{"Pair", class_module("Pair", kPair)},
                                   {"Keeper", class_module("Keeper", kKeeper)},
                                   {"Factory", class_module("Factory", "Public Function Make(t) As Pair\n"
                                                                       "Set Make = New Pair\nMake.tag = t\n"
                                                                       "End Function\n")},
                                   {"Main", "Sub Main()\nDim sw(0) As Object\n" + std::string(c.body) + "\nEnd Sub\n"}});
    ASSERT_TRUE(out) << c.name << ": " << out.error();
    EXPECT_EQ(*out, c.printed) << c.name;
    // Main's locals stay in the state after the run, so an instance they hold is still counted. A
    // number that is too high means a leak, and one that is too low means something still held was
    // released.
    EXPECT_EQ(state.run.instances.size(), c.remaining) << c.name;
  }
}

TEST(ClassRelease, FailingHandlersFailTheStatementDuringWhichTheSweepRan) {
  VmState state = new_vm_state();
  // An error raised in Class_Terminate is not swallowed. It becomes the failure of the statement
  // in Main that let the instance go, and with no error handler there it ends the run with the
  // raised description.
  auto out = run_project(
      state, {{"Bad", class_module("Bad", "Private Sub Class_Terminate()\nErr.Raise 1000, , \"boom\"\nEnd Sub\n")},
              {"Main", "Sub Main()\nDim sw(0) As Object\nSet p = New Bad\nSet p = Nothing\nErase sw\n"
                       "Debug.Print \"not reached\"\nEnd Sub\n"}});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "boom");
  EXPECT_TRUE(state.run.print_log.empty());
  // The instance is gone although its handler failed, so a failing handler neither keeps its
  // instance alive nor leaves it to be ended again.
  EXPECT_TRUE(state.run.instances.empty());
}

TEST(ClassRelease, RootsAreVariablesArraysWithAndForEachStacksMeAndCollections) {
  VmState state = new_vm_state();
  // This run does nothing but register the classes, so that instances can then be made by hand.
  // The rest of the test fills the run state directly, giving each kind of root exactly one
  // instance to hold.
  ASSERT_TRUE(run_project(state, {{"Pair", class_module("Pair", kPair)},
                                  {"Keeper", class_module("Keeper", kKeeper)},
                                  {"Main", "Sub Main()\nEnd Sub\n"}}));
  // Makes a Pair that nothing refers to yet. Its identity has to be placed in a root before the
  // next release, or the instance is swept away.
  auto make = [&] {
    auto id = create_class_instance(state, "pair");
    EXPECT_TRUE(id) << (id ? "" : id.error());
    return *id;
  };
  RunState& run = state.run;
  const uint64_t on_me = make();
  const uint64_t in_with = make();
  const uint64_t in_collection = make();
  const uint64_t in_dictionary = make();
  const uint64_t in_array = make();
  // This one is put in no root on purpose, as the check that the sweep does remove what it cannot
  // reach.
  const uint64_t loose = make();
  run.me_stack.push_back(on_me);
  run.with_stack.push_back(WithTarget{ClassInstanceRef{in_with}, std::nullopt, kNoSymbol});
  // The instance is reached in two steps: the For Each root names collection 7, and the
  // collection's element names the instance. The dictionary below is reached in the same way from
  // a local object variable.
  collection_insert(run.objects.collections[7], 0, CollectionElement{std::nullopt, ObjectRef(ClassInstanceRef{in_collection})});
  run.for_each_roots.push_back(7);
  dictionary_append(run.objects.dictionaries[3], DictionaryEntry{"s:k", ObjectRef(ClassInstanceRef{in_dictionary})});
  run.vars.local_objects[sym(state, "d")] = DictionaryRef{3};
  // Indexing the map creates an empty collection under 8. No root leads to it, so it must go in
  // the first sweep while collection 7 stays, showing that containers are swept as well as
  // instances.
  run.objects.collections[8];  // held by nothing
  ObjectArray array;
  array.elements.push_back(ClassInstanceRef{in_array});
  run.vars.object_arrays[sym(state, "arr")] = array;

  // In the first sweep all the roots are in place, so just the loose instance and collection 8 may
  // go. The checks that follow name the identity of an instance that went missing, which tells
  // which kind of root was overlooked.
  release_unreachable_instances(state);
  for (uint64_t id : {on_me, in_with, in_collection, in_dictionary, in_array}) EXPECT_TRUE(run.instances.contains(id)) << id;
  EXPECT_FALSE(run.instances.contains(loose));
  EXPECT_TRUE(run.objects.collections.contains(7));
  EXPECT_FALSE(run.objects.collections.contains(8));
  EXPECT_TRUE(run.objects.dictionaries.contains(3));

  // Every root set up above is now emptied, without touching the containers themselves. Collection
  // 7 and dictionary 3 still refer to instances at this point, but being unreachable they must not
  // keep them alive.
  run.me_stack.clear();
  run.with_stack.clear();
  run.for_each_roots.clear();
  run.vars.local_objects.clear();
  run.vars.object_arrays.clear();
  release_unreachable_instances(state);
  EXPECT_TRUE(run.instances.empty());
  EXPECT_TRUE(run.objects.collections.empty());
  EXPECT_TRUE(run.objects.dictionaries.empty());
  // The record of ended instances is emptied along with the instances, so it does not grow over a
  // long run.
  EXPECT_TRUE(run.terminated_instances.empty());
}

TEST(ClassInstances, IdentitiesCountFromOneAndAFailedInitializeConsumesOne) {
  VmState state = new_vm_state();
  // The first instance gets identity 1. The Bad instance takes 2 before its initializer raises,
  // and On Error Resume Next lets Main go on, so the second Ok gets 3 and the next free identity
  // is 4. Giving 2 out again could let an old reference point at a different instance.
  auto out = run_project(state, {{"Ok", class_module("Ok", "")},
                                 {"Bad", class_module("Bad", "Private Sub Class_Initialize()\n"
                                                             "Err.Raise 1000, , \"no\"\nEnd Sub\n")},
                                 {"Main", "Sub Main()\nSet a = New Ok\nOn Error Resume Next\nSet b = New Bad\n"
                                          "Debug.Print Err.Description\nOn Error GoTo 0\nSet c = New Ok\nEnd Sub\n"}});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, (Lines{"no"}));
  EXPECT_EQ(state.run.vars.local_objects.at(sym(state, "a")), ObjectRef(ClassInstanceRef{1}));
  EXPECT_EQ(state.run.vars.local_objects.at(sym(state, "c")), ObjectRef(ClassInstanceRef{3}));
  EXPECT_EQ(state.run.next_instance_id, 4u);

  // With the counter at the largest value, creation is refused with an error. Counting on would
  // wrap an unsigned number to 0 and lead to identities that were already given out.
  state.run.next_instance_id = std::numeric_limits<uint64_t>::max();
  auto exhausted = create_class_instance(state, "ok");
  ASSERT_FALSE(exhausted);
  EXPECT_EQ(exhausted.error(), "Class instance identity space exhausted");
}


// What a passing case looks like depends on the test. Where the check itself is looked at, an
// empty message means success. In the member tests, which go through main_failure, a passing body
// raises its own text or gives "(ran)".
struct FailureCase {
  std::string source;  // the class body, or the body of Main
  std::string message;
};

TEST(ClassImplements, EachMismatchIsRefusedBeforeTheRun) {
  // The interface has one Sub, one Function and one Property Get. The cases meet or break them in
  // that order, because the first mismatch is the one reported: a class with a wrong Draw and no
  // Area gets the message about Draw.
  const char* shape = "Public Sub Draw(x As Long)\nEnd Sub\nPublic Function Area() As Double\nEnd Function\n"
                      "Public Property Get Name()\nEnd Property\n";
  // The first two cases pass. Parameter names may differ, ByVal may stand where the interface has
  // the default ByRef, and prefixed and plain members may be mixed. When both IShape_Draw and Draw
  // exist the prefixed one counts, so the unsuitable plain Draw does no harm. Argument types,
  // argument counts and return types must match, and a Property Let does not stand in for the Get.
  // An interface without members asks for nothing.
  const std::vector<FailureCase> cases = {
      {"Implements IShape\nSub IShape_Draw(y As Long)\nEnd Sub\nFunction Area() As Double\nEnd Function\n"
       "Property Get IShape_Name()\nEnd Property\n",
       ""},
      {"Implements IShape\nSub IShape_Draw(ByVal y As Long)\nEnd Sub\nSub Draw(s As String, t)\nEnd Sub\n"
       "Function Area() As Double\nEnd Function\nProperty Get Name()\nEnd Property\n",
       ""},
      {"Implements IFoo\n", "Class 'circle' Implements unknown interface 'ifoo'"},
      {"Implements IShape\nFunction Area() As Double\nEnd Function\nProperty Get Name()\nEnd Property\n",
       "Class 'circle' does not implement Sub 'ishape.draw'"},
      {"Implements IShape\nSub Draw(x As Double)\nEnd Sub\n",
       "Class 'circle' implementation of 'ishape.draw' has incompatible argument types"},
      {"Implements IShape\nSub Draw(x As Long, y As Long)\nEnd Sub\n",
       "Class 'circle' implementation of 'ishape.draw' has incompatible argument types"},
      {"Implements IShape\nSub Draw(x As Long)\nEnd Sub\nProperty Get Name()\nEnd Property\n",
       "Class 'circle' does not implement Function 'ishape.area'"},
      {"Implements IShape\nSub Draw(x As Long)\nEnd Sub\nFunction Area() As Long\nEnd Function\n",
       "Class 'circle' implementation of 'ishape.area' has an incompatible signature"},
      {"Implements IShape\nSub Draw(x As Long)\nEnd Sub\nFunction Area(n) As Double\nEnd Function\n",
       "Class 'circle' implementation of 'ishape.area' has an incompatible signature"},
      {"Implements IShape\nSub Draw(x As Long)\nEnd Sub\nFunction Area() As Double\nEnd Function\n"
       "Property Let Name(v)\nEnd Property\n",
       "Class 'circle' does not implement Property 'ishape.name'"},
      {"Implements IShape\nSub Draw(x As Long)\nEnd Sub\nFunction Area() As Double\nEnd Function\n"
       "Property Get Name() As String\nEnd Property\n",
       "Class 'circle' implementation of 'ishape.name' has an incompatible signature"},
      {"Implements IEmpty\n", ""},
  };
  for (const FailureCase& c : cases) {
    VmState state = new_vm_state();
    auto out = run_project(state, {{"IShape", class_module("IShape", shape)},
                                   {"IEmpty", class_module("IEmpty", "")},
                                   {"Circle", class_module("Circle", c.source)},
                                   {"Main", "Sub Main()\nDebug.Print \"ran\"\nEnd Sub\n"}});
    if (c.message.empty()) {
      EXPECT_TRUE(out) << c.source << (out ? "" : out.error());
      continue;
    }
    ASSERT_FALSE(out) << c.source;
    EXPECT_EQ(out.error(), c.message) << c.source;
    EXPECT_TRUE(state.run.print_log.empty());
    // Calling the check again on the same state must give the same message. That also shows the
    // refused project's classes are still there to be examined after the failed load.
    EXPECT_EQ(check_class_implements(state).error(), c.message);  // the check changes nothing
  }
}

// Runs Main (its body given) beside the classes of the member tests and gives its failure.
std::string main_failure(std::string_view body, std::string_view extra_class = "") {
  // The only outcome a caller sees is the failure text. A case that should get past a statement
  // therefore ends with Err.Raise and a text of its own, and a body that runs to its end gives
  // "(ran)".
  VmState state = new_vm_state();
  // Several members are declared in ways that fail only when used. Make promises a Circle but
  // returns a Fields, Wrong does the same with IShape, and Bare has no parameter for its value.
  // These modules still load, so each case has to reach the member to get its message. Main
  // provides f, p and c before the body runs.
  std::vector<std::pair<std::string, std::string>> modules = {
      {"IShape", class_module("IShape", kShape)},
      {"Circle", class_module("Circle", kCircle)},
      {"Fields", class_module("Fields", "Public n As Long\nPublic r As Range\nPublic o As Object\nPublic x\n"
                                        "Private q\nPublic s As IShape\n"
                                        "Public Sub M(a, Optional b = 2)\nEnd Sub\n"
                                        "Public Function F(Optional x) As Object\nEnd Function\n"
                                        "Public Function L() As Long\nL = 1\nEnd Function\n"
                                        "Public Function Make() As Circle\nSet Make = Me\nEnd Function\n"
                                        "Private Sub Class_Initialize()\nEnd Sub\n"
                                        "Public Sub Takes(ByRef c As Circle)\nEnd Sub\n"
                                        "Private Sub Hidden()\nEnd Sub\n"
                                        "Public Sub CallHidden(other As Fields)\nCall other.Hidden\nEnd Sub\n")},
      {"Props", class_module("Props",
                             "Public Property Get Total() As Collection\nEnd Property\n"
                             "Public Property Get Plain() As Long\nPlain = 1\nEnd Property\n"
                             "Public Property Get Item(Optional i)\nEnd Property\n"
                             "Public Property Let Item(i, v)\nEnd Property\n"
                             "Public Property Let Bare()\nEnd Property\n"
                             "Public Property Let Obj(v As Object)\nEnd Property\n"
                             "Public Property Set Loose(v)\nEnd Property\n"
                             "Public Property Set Shape(v As IShape)\nEnd Property\n"
                             "Public Property Set Strict(ByRef v As Object)\nEnd Property\n"
                             "Public Property Get Wrong() As IShape\nSet Wrong = Me\nEnd Property\n"
                             "Public Property Let Value(ByRef v)\nEnd Property\n")},
      {"Main", "Sub Main()\nSet f = New Fields\nSet p = New Props\nSet c = New Circle\n" + std::string(body) +
                   "\nEnd Sub\n"}};
  if (!extra_class.empty()) modules.emplace_back("Extra", class_module("Extra", extra_class));
  auto out = run_project(state, std::move(modules));
  // The printed lines are dropped on success, so a case in these tests cannot check output through
  // Debug.Print. It has to put what it wants to show into the raised text, as the first field case
  // does with "12Long".
  return out ? std::string("(ran)") : out.error();
}

TEST(ClassMembers, FieldMessages) {
  // A Let converts to the field's declared type, so the text "12" is stored as a Long and "abc" is
  // refused. An object field needs Set, accepts Nothing, and accepts a class that implements its
  // interface, as Circle does for s. Set on the untyped field x is refused too. Reading is checked
  // as strictly as writing: a Private field, a scalar read with Set and an object field read
  // without it each fail.
  const std::vector<FailureCase> cases = {
      {"f.n = \"12\"\nErr.Raise 1000, , f.n & TypeName(f.n)", "12Long"},
      {"f.n = \"abc\"", "Type mismatch"},
      {"f.r = 5", "Object field 'r' requires Set"},
      {"Set f.r = Nothing\nSet f.o = c\nSet f.s = c\nErr.Raise 1000, , \"set\"", "set"},
      {"Set f.r = c", "Object field 'r' requires 'range'"},
      {"Set f.s = f", "Object field 's' requires 'ishape'"},
      {"Set f.x = c", "Scalar field 'x' cannot be assigned with Set"},
      {"f.nope = 1", "'nope': Object doesn't support this property or method"},
      {"f.q = 1", "Class member 'q' is Private"},
      {"y = f.q", "Class member 'q' is Private"},
      {"y = f.r", "'r': Object doesn't support this property or method"},
      {"Set y = f.n", "Class member 'n' is not object-valued"},
  };
  for (const FailureCase& c : cases) EXPECT_EQ(main_failure(c.source), c.message) << c.source;
}

TEST(ClassMembers, CallMessages) {
  // The count message says "at least" even when too many arguments are given, as in F(1, 2).
  // Circle has no Make, yet f.Takes c.Make() fails on the ByRef rule, so the form of the argument
  // is checked before it is evaluated. Privacy is decided by class and not by instance: CallHidden
  // may call Hidden on another Fields, while Main may not.
  const std::vector<FailureCase> cases = {
      {"f.M", "'m' expects at least 1 argument(s), got 0"},
      // A Sub's Optional may be left out, as a Function's.
      {"f.M 1\nErr.Raise 1000, , \"sub optional\"", "sub optional"},
      // An Optional without a default may be left out.
      {"Set y = f.F()\nErr.Raise 1000, , \"omitted\"", "omitted"},
      {"Set y = f.F(1, 2)", "'f' expects at least 0 argument(s), got 2"},
      {"Set y = f.F(z:=1)", "Function 'f': unknown named argument 'z'"},
      {"y = f.F(1)", "Object Function 'f' requires Set"},
      {"Set y = f.L()", "Class function 'l' does not return an object"},
      {"Set y = f.Make()", "Object variable 'make' requires 'circle'"},
      {"f.Takes c.Make()", "ByRef object argument 1 of 'takes' must be an object variable"},
      {"Call f.Hidden", "Class member 'hidden' is Private"},
      {"Set g = New Fields\nf.CallHidden g\nErr.Raise 1000, , \"same class\"", "same class"},
      {"Call f.Class_Initialize\nErr.Raise 1000, , \"any instance\"", "any instance"},
  };
  for (const FailureCase& c : cases) EXPECT_EQ(main_failure(c.source), c.message) << c.source;
}

TEST(ClassMembers, PropertyMessages) {
  // In a Property Let the last parameter takes the assigned value, so Item(i, v) has room for one
  // index and Item(1, 2) = 3 is one too many. The declared return type decides whether Set is
  // needed on reading. A Property Set needs an object parameter, takes Nothing as well as a class
  // implementing IShape, and with an explicit ByRef refuses a function result.
  const std::vector<FailureCase> cases = {
      {"y = p.Total", "Object Property Get 'total' requires Set"},
      {"Set y = p.Plain", "Property Get 'plain' does not return an object"},
      {"y = p.Item()\nErr.Raise 1000, , \"omitted\"", "omitted"},
      {"p.Item(1, 2) = 3", "Property Let 'item': too many arguments: expected at most 1, got 2"},
      {"p.Bare = 1", "Property Let 'bare' has no value parameter"},
      {"p.Obj = 1", "Object property 'obj' requires Property Set"},
      {"Set p.Loose = c", "Property Set 'loose' requires an object parameter"},
      {"Set p.Shape = f", "Property Set 'shape' requires 'ishape'"},
      {"Set p.Shape = Nothing\nSet p.Shape = c\nErr.Raise 1000, , \"accepted\"", "accepted"},
      {"Set p.Strict = f.Make()", "ByRef argument 1 of 'strict' must be an object variable"},
      {"Set y = p.Wrong", "Object variable 'wrong' requires 'ishape'"},
      {"p.Value(1) = 5", "ByRef argument 1 of 'value' must be a scalar variable or array element"},
      {"p.Value = 5", "(ran)"},
      {"y = p.Missing", "'missing': Object doesn't support this property or method"},
  };
  for (const FailureCase& c : cases) EXPECT_EQ(main_failure(c.source), c.message) << c.source;
}


const char kDuplicateTail[] =
    " — cross-module name collisions aren't supported yet; own-module-first/Private scoping isn't modeled — rename "
    "one of them";

TEST(ProjectLoading, DuplicateChecksComeBeforeAnythingRuns) {
  // The modules here go to the loader as they are, so a case controls the whole project, including
  // having no modules at all.
  struct Case {
    std::vector<std::pair<std::string, std::string>> modules;
    std::string message;
  };
  // Two standard modules may not share a Sub or Function name, and the message lists the modules
  // in load order. A Type may not be declared twice in one module, though two modules may each
  // have their own, as the next test shows. The missing entry is reported with the spelling the
  // caller used, and a Main inside a class does not count as one.
  const std::vector<Case> cases = {
      {{{"Mod1", "Sub Main()\nEnd Sub\n"}, {"Mod2", "Sub Main()\nEnd Sub\n"}},
       std::string("duplicate Sub 'main' across modules 'Mod1', 'Mod2'") + kDuplicateTail},
      {{{"Mod1", "Sub Main()\nEnd Sub\nFunction F()\nEnd Function\n"}, {"Mod2", "Function F()\nEnd Function\n"}},
       std::string("duplicate Function 'f' across modules 'Mod1', 'Mod2'") + kDuplicateTail},
      {{{"Mod1", "Type T\na As Long\nEnd Type\nType T\nb As Long\nEnd Type\nSub Main()\nEnd Sub\n"}},
       "duplicate Type 't' in one module — UDT declarations must be unique"},
      {{}, "Sub 'Main' not found"},
      {{{"Cls", class_module("Cls", "Sub Main()\nEnd Sub\n")}}, "Sub 'Main' not found"},
  };
  for (const Case& c : cases) {
    VmState state = new_vm_state();
    state.run.print_log.push_back("earlier");
    auto out = load_vba_project(state, project(c.modules), "Main");
    ASSERT_FALSE(out) << c.message;
    EXPECT_EQ(out.error(), c.message);
    // The run has not been given an end state, because these failures come before it starts. A
    // value other than Unset would mean that execution had begun.
    EXPECT_EQ(state.run.termination_class, static_cast<uint8_t>(TerminationClass::Unset));
  }
}

TEST(ProjectLoading, ModulesShareProceduresTypesAndOptions) {
  VmState state = new_vm_state();
  // Main in Mod1 calls into Mod2 without naming it. Each module compares text under its own Option
  // Compare: "A" = "a" is False in Helper and True in Main. The class also has a Sub Main, and
  // this does not clash with the one in Mod1.
  auto out = run_project(
      state,
      {{"Mod1", "Option Compare Text\nType T\na As Long\nEnd Type\nSub Main()\nDim v As T\n"
                "Call Helper(3)\nDebug.Print Twice(2) & \" \" & (\"A\" = \"a\")\nEnd Sub\n"},
       {"Mod2", "Option Base 1\nOption Compare Binary\nType T\nb As Long\nEnd Type\n"
                "Sub Helper(n)\nDebug.Print \"helper \" & n & \" \" & (\"A\" = \"a\")\nEnd Sub\n"
                "Function Twice(n)\nTwice = n * 2\nEnd Function\n"},
       {"Cls", class_module("Cls", "Sub Main()\nEnd Sub\n")},
       {"Mod3", "Option Base 0\n"}});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, (Lines{"helper 3 False", "4 True"}));
  // Mod2 asks for base 1 and Mod3, loaded after it, states base 0, yet 1 is what remains after the
  // load. A later Option Base 0 does not undo an earlier 1.
  EXPECT_EQ(state.run.option_base, 1);
  EXPECT_EQ(state.run.compare_mode, 2);
  // The bare name t leads to the Type of the later module, Mod2. Both declarations are also kept
  // under their module's name, so Mod1 can still get its own T with field a.
  EXPECT_EQ(state.program.types.at("t").front().name, "b");
  EXPECT_EQ(state.program.types.at("mod1.t").front().name, "a");
  EXPECT_EQ(state.program.types.at("mod2.t").front().name, "b");
  EXPECT_TRUE(state.program.classes.contains("cls"));

  VmState qualified = new_vm_state();
  auto entry = run_project(qualified, {{"Mod1", "Sub Main()\nDebug.Print 1\nEnd Sub\n"},
                                       {"Mod2", "Sub Other()\nDebug.Print 2\nEnd Sub\n"}},
                           "Mod2.Other");
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(*entry, (Lines{"2"}));
}

TEST(ProjectLoading, ACallFollowsTheProcedureItsNameReachesInTheLoadedProject) {
  // One state, three projects: the same call sites reach a Function of another module each time,
  // which takes its argument by reference, by value, or as an Optional it may leave missing.
  VmState state = new_vm_state();
  // Main calls F twice with the same variable, so a change made through the parameter shows both
  // in x and in the second result. Its text is the same in all three projects, and the outcome
  // must come from the F that is loaded at the time.
  const std::string main =
      "Sub Main()\nx = 1\ny = F(x)\nz = F(x)\nDebug.Print x & \" \" & y & \" \" & z\nEnd Sub\n";
  // By reference, x goes 1, 2, 3 and the results are 2 and 3. By value, x stays 1 and both calls
  // give 2. In the last project the first call returns "True1" and leaves 7 in x, so the second
  // returns "True7". A call site that kept what it had learned about an earlier F would print one
  // of the other lines.
  const struct {
    std::string callee;
    Lines printed;
  } cases[] = {
      {"Function F(n)\nn = n + 1\nF = n\nEnd Function\n", {"3 2 3"}},
      {"Function F(ByVal n)\nn = n + 1\nF = n\nEnd Function\n", {"1 2 2"}},
      {"Function F(Optional n, Optional m)\nF = IsMissing(m) & n\nn = 7\nEnd Function\n", {"7 True1 True7"}},
  };
  for (const auto& c : cases) {
    // The state is shared between the projects, so lines of the run before must be cleared or they
    // could be compared as this run's output.
    state.run.print_log.clear();
    auto out = run_project(state, {{"Mod1", main}, {"Mod2", c.callee}});
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, c.printed) << c.callee;
  }
}

TEST(ProjectLoading, StaticChecksRunPerModuleAndRecordTheSpan) {
  VmState state = new_vm_state();
  const std::string mod2 = "Sub Helper()\nCall Missing\nEnd Sub\n";
  // The bad call is in the second module, in a Sub that Main calls. The failure is found by the
  // check, and the recorded span is to be read against the text of the module it was found in.
  auto out = load_vba_project(state, project({{"Mod1", "Sub Main()\nCall Helper\nEnd Sub\n"}, {"Mod2", mod2}}), "Main");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "'missing': Sub or Function not defined");
  ASSERT_TRUE(state.run.current_span);
  // The start is an offset within Mod2's own source, not within all the modules joined together.
  // Twelve characters from there give exactly the statement at fault.
  EXPECT_EQ(mod2.substr(state.run.current_span->start, 12), "Call Missing");

  // Option Explicit is checked in every run; another module's procedures, variables, constants
  // and name are declared for it.
  VmState plain = new_vm_state();
  // Mod1 calls Helper, which is declared in Mod2, and that must pass. The undeclared k on the next
  // line is then the first fault, so its message shows that the check got beyond the call.
  out = load_vba_project(plain,
                         project({{"Mod1", "Option Explicit\nSub Main()\nCall Helper(1)\nk = 2\nEnd Sub\n"},
                                  {"Mod2", "Sub Helper(n)\nEnd Sub\n"}}),
                         "Main");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "'k': Variable not defined");
  VmState shared = new_vm_state();
  // Each name in the expression comes from Mod2: a Public variable, a constant, an Enum member, a
  // Function, and the module name used as a qualifier. The variable v is Empty, so the assignment
  // does not execute, but its names are still checked, because the check reads the text and not
  // the path taken.
  out = load_vba_project(shared,
                         project({{"Mod1", "Option Explicit\nSub Main()\nDim v\n"
                                           "If v Then v = Total + Limit + Helper(Lvl.Top) + Mod2.Helper(1)\nEnd Sub\n"},
                                  {"Mod2", "Public Total As Long\nConst Limit = 2\nEnum Lvl\nTop = 1\nEnd Enum\n"
                                           "Function Helper(n)\nHelper = n\nEnd Function\n"}}),
                         "Main");
  EXPECT_TRUE(out) << out.error();
}

TEST(OptionExplicit, UndeclaredNames) {
  // A declaration counts for the whole procedure, even inside an If that comes first or on a line
  // after the use. Static and ReDim declare as well, and Now, Date and procedure names need no
  // declaration. Names are looked for in loop variables, call arguments, the object before a dot
  // and Case bodies. With two unknown names, as in p + q, the first one is reported. Foo does not
  // exist either, but this check reports its argument a and leaves Foo to another check.
  const std::vector<FailureCase> cases = {
      {"x = 1", "'x': Variable not defined"},
      {"If True Then\nDim x\nEnd If\nx = 1", ""},
      {"x = 1\nDim x", ""},
      {"For i = 1 To 3\nNext i", "'i': Variable not defined"},
      {"Dim y\ny = Now + Date", ""},
      {"Dim y\nIf v Is Nothing Then y = 1", "'v': Variable not defined"},
      {"Static n As Long\nn = 1", ""},
      {"ReDim a(3)\na(1) = 1", ""},
      {"Call Foo(a)", "'a': Variable not defined"},
      {"Dim y\ny = p + q", "'p': Variable not defined"},
      {"Dim y\ny = Helper(z)", "'z': Variable not defined"},
      {"Dim y\ny = o.Value", "'o': Variable not defined"},
      {"Dim y\nFor Each y In things\nNext", ""},
      {"Dim y\nFor Each y In thing\nNext", "'thing': Variable not defined"},
      {"Dim y\ny = Helper(Main)", ""},
      {"Dim o As Object\nSet o = Nothing\no.Size = 1", ""},
      {"Dim y\nSelect Case y\nCase 1\nw = 2\nEnd Select", "'w': Variable not defined"},
  };
  for (const FailureCase& c : cases) {
    VmState state = new_vm_state();
    // The wrapper supplies a module variable, things, and a function, Helper, for the cases to
    // refer to. The module is built and checked but not run, so a body that would fail when
    // executed can still be used here.
    const std::string module = "Option Explicit\nDim things\nSub Main()\n" + c.source +
                               "\nEnd Sub\nFunction Helper(a)\nHelper = a\nEnd Function\n";
    auto code = ModuleCode::build(parse_module(module), state.program.symbols);
    auto checked = check_option_explicit(state, *code);
    if (c.message.empty()) {
      EXPECT_TRUE(checked) << c.source << (checked ? "" : checked.error().message);
      continue;
    }
    ASSERT_FALSE(checked) << c.source;
    EXPECT_EQ(checked.error().message, c.message) << c.source;
  }
  // Without Option Explicit the check passes at once.
  VmState state = new_vm_state();
  auto plain = ModuleCode::build(parse_module("Sub Main()\nx = 1\nEnd Sub\n"), state.program.symbols);
  EXPECT_TRUE(check_option_explicit(state, *plain));
  // A run reports the fault earliest in the text, of the resolution checks' and the declarations'.
  for (const bool strict : {false, true}) {
    // The same two programs are tried with strict resolution off and on, since the flag must not
    // change which fault is reported first.
    VmState run_state = new_vm_state();
    run_state.flags.strict_resolution = strict;
    auto run = run_vba(run_state, "Option Explicit\nSub Main()\nFor i = 1 To 3\nNext i\nCall Nowhere\nEnd Sub\n");
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), "'i': Variable not defined");
    // "Option Explicit" and its line break take 16 characters and "Sub Main()" with its own takes
    // 11, so the third line starts at offset 27.
    EXPECT_EQ(run_state.run.current_span->start, 27u);  // the For statement
    // With the two faults in the opposite order, the unknown procedure is now the earlier one.
    // This shows that position in the text decides, and not which of the checks happens to run
    // first.
    run = run_vba(run_state, "Option Explicit\nSub Main()\nCall Nowhere\nFor i = 1 To 3\nNext i\nEnd Sub\n");
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), "'nowhere': Sub or Function not defined");
  }
}


// Parameters without ByVal are passed by reference, as VBA does by default, and many cases rely on
// this: Bump, Replace, Slot, Level and Shadow all change their parameter to see whether the
// caller's variable follows. Deep calls itself without an end to reach the depth limit. Unset and
// NoObject return without ever assigning a result.
const char kWorker[] =
    "Public n As Long\n"
    "Public Sub SetTo(ByRef a As Integer, ByVal b)\na = 40000\nb = 0\nEnd Sub\n"
    "Public Sub Bump(a As Long, ByVal b)\na = a + 1\nb = b + 1\nEnd Sub\n"
    "Public Sub Replace(o As Object)\nSet o = New Worker\no.n = 9\nEnd Sub\n"
    "Public Sub Twice()\nCall Helper\nMe.n = Me.n * 2\nEnd Sub\n"
    "Private Sub Helper()\nn = n + 1\nEnd Sub\n"
    "Public Function Deep(k)\nDeep = Deep(k + 1)\nEnd Function\n"
    "Public Property Get Level() As Long\nLevel = n\nEnd Property\n"
    "Public Property Let Level(v As Long)\nn = v\nEnd Property\n"
    "Public Property Get Leave() As Long\nLeave = 1\nExit Sub\nEnd Property\n"
    "Public Function Same(a, b)\nSame = (a = b)\nEnd Function\n"
    "Public Property Get Item(i) As Worker\nSet Item = Me\nEnd Property\n"
    "Public held As Object\n"
    "Public Property Set Slot(o As Object)\nSet held = o\nSet o = Nothing\nEnd Property\n"
    "Public Property Let Halt(v)\nExit Function\nEnd Property\n"
    "Public Property Get Unset()\nEnd Property\n"
    "Public Property Get NoObject() As Object\nEnd Property\n"
    "Public Property Get Shadow(k)\nk = 5\nShadow = k\nEnd Property\n";

TEST(ClassCalls, ArgumentsByRefMeAndBounds) {
  // A case is the rest of Main after w has been set to a new Worker. Both outcomes are compared as
  // one string, so a case can expect either a failure or output without a separate flag.
  struct Case {
    const char* body;
    const char* result;  // the run's failure, or "printed: " and the Debug output joined by "|"
  };
  // Twice goes from 3 through Helper to 4 and then to 8. Inc(w.Level) reads 4, adds 1 and writes 5
  // back through the Property Let. After w.Level() = s the variable s comes back as a number, so s
  // + s is 14 and not "77". Slot clears the caller's z while held keeps the object. Shadow(k)
  // changes k to 5, but Shadow(k + 0) passes an expression, so k stays 1. Worker states no Option
  // Compare, and its Same follows the Text setting of Main.
  const std::vector<Case> cases = {
      {"x = 1\ny = 1\nw.Bump x, y\nDebug.Print x & \" \" & y", "printed: 2 1"},
      // The store into the Integer parameter overflows in the body; the caller's x keeps its 1, and
      // the ByVal y is never written back.
      {"x = 1\ny = 1\nOn Error Resume Next\nw.SetTo x, y\nDebug.Print Err.Description & \" \" & x & y",
       "printed: Overflow 11"},
      {"Set o = w\nw.Replace o\nDebug.Print o.n & \" \" & w.n", "printed: 9 0"},  // n As Long starts at 0
      {"w.n = 3\nCall w.Twice\nDebug.Print w.n", "printed: 8"},
      {"w.Level = 4\nCall Inc(w.Level)\nDebug.Print w.Level & \" \" & w.n", "printed: 5 5"},
      {"x = w.Leave\nDebug.Print \"not reached\"", "printed: "},
      {"x = w.Deep(1)", "BUDGET: VBA call depth limit exceeded (257; maximum is 256, raise it with set_budgets(max_call_depth=...))"},
      {"Debug.Print w.Same(\"A\", \"a\")", "printed: True"},
      {"Call Show(w.Item(1))", "printed: shown 0"},
      {"s = \"7\"\nw.Level() = s\nDebug.Print s + s", "printed: 14"},
      {"Set z = New Worker\nSet w.Slot = z\nSet h = w.held\nDebug.Print (z Is Nothing) & (h Is Nothing)",
       "printed: TrueFalse"},
      {"w.Halt = 1\nDebug.Print \"not reached\"", "printed: "},
      {"Set o = w.NoObject\nDebug.Print (w.Unset = Empty) & (o Is Nothing) & \"[\" & w.Unset & \"]\"",
       "printed: TrueTrue[]"},
      {"k = 1\nDebug.Print w.Shadow(k) & k", "printed: 55"},
      {"k = 1\nDebug.Print w.Shadow(k + 0) & k", "printed: 51"},
  };
  for (const Case& c : cases) {
    VmState state = new_vm_state();
    // Inc and Show are ordinary Subs beside Main. They let a case pass a property of an instance,
    // or an object that a property returns, on to a procedure outside the class.
    auto out = run_project(state, {{"Worker", class_module("Worker", kWorker)},
                                   {"Main", "Option Compare Text\nSub Main()\nSet w = New Worker\n" + std::string(c.body) +
                                                "\nEnd Sub\nSub Inc(k)\nk = k + 1\nEnd Sub\n"
                                                "Sub Show(o As Worker)\nDebug.Print \"shown \" & o.n\nEnd Sub\n"}});
    std::string got;
    if (out) {
      got = "printed: ";
      // The separator is added before each line but the first, so a run that prints nothing gives
      // "printed: " with nothing after it. Cases that end the run early without a failure expect
      // exactly that.
      for (size_t i = 0; i < out->size(); ++i) got += (i ? "|" : "") + (*out)[i];
    } else {
      got = out.error();
    }
    EXPECT_EQ(got, c.result) << c.body;
  }
}


TEST(ObjectFunctions, ModuleFunctionsReturnObjectsIntoSetStatements) {
  VmState state = new_vm_state();
  // Build calls itself before it makes its own node, so the node with value 1 is made first and 3
  // last, although 3 is the head of the list. Empty0 leaves without setting a result and gives
  // Nothing. The loop has already brought n to Nothing, so Set l = Nothing drops the last hold on
  // the list, and the nodes end in the order they were made.
  auto out = run_project(
      state, {{"Node", class_module("Node", kNode)},
              {"Main", "Sub Main()\nSet l = Build(3)\nSet n = l\nDo While Not n Is Nothing\nDebug.Print n.Value\n"
                       "Set n = n.NextNode\nLoop\nSet e = Empty0()\nDebug.Print e Is Nothing\n"
                       "Set l = Nothing\nSet n = Nothing\nEnd Sub\n"
                       "Function Build(k) As Node\nDim rest As Node\nIf k > 1 Then Set rest = Build(k - 1)\n"
                       "Set Build = New Node\nBuild.Value = k\nSet Build.NextNode = rest\nEnd Function\n"
                       "Function Empty0() As Node\nExit Function\nEnd Function\n"}});
  ASSERT_TRUE(out) << out.error();
  // Build's local `rest` goes with each call, so once Main lets go of the list every node ends.
  EXPECT_EQ(*out, (Lines{"3", "2", "1", "True", "end 1", "end 2", "end 3"}));
}

TEST(ObjectFunctions, ModuleMemberChecksDepthThenReturnTypeThenArguments) {
  VmState state = new_vm_state();
  // This run only registers the functions. They are then called directly from C++, which allows
  // the depth of the call stack to be set by hand before a call.
  ASSERT_TRUE(run_project(state, {{"Main", "Sub Main()\nEnd Sub\nFunction Plain(a)\nEnd Function\n"
                                           "Function Opt(ByRef c As Collection) As Object\nEnd Function\n"
                                           "Function One(a) As Object\nEnd Function\n"}}));
  // Wraps the argument text in a small module so that it is parsed as real call arguments. The F
  // in that text is a placeholder that is not looked up; the function called is the one given by
  // name. The variable code must live until the call returns, because the arguments refer to
  // expressions inside it.
  auto call = [&](std::string_view name, std::string_view args_source) -> std::string {
    auto code = ModuleCode::build(parse_module(main_sub("y = F(" + std::string(args_source) + ")")),
                                  state.program.symbols);
    // The wrapped module holds one Sub with one assignment, so its first statement is the one
    // whose right side carries the arguments.
    const Stmt& assign = code->block(code->module().subs.front().body).front().stmt;
    const std::span<const ExprId> args = code->expr_list(code->expr(assign.value()).args());
    const ProcHandle f = state.program.functions.at(sym(state, name));
    auto r = call_function_for_object(state, *f, *code, args);
    return r ? "(object)" : r.error();
  };
  EXPECT_EQ(call("plain", "1"), "Function 'plain' does not return an object");
  EXPECT_EQ(call("opt", "1"), "ByRef object argument 1 of 'opt' must be an object variable");
  // Besides its message, this failure records which argument was refused. Positions count from 1,
  // so the first argument gives 1.
  ASSERT_TRUE(state.run.argument_failure);
  EXPECT_EQ(state.run.argument_failure->position, 1u);
  EXPECT_EQ(call("one", "1, 2"), "'one' expects at least 1 argument(s), got 2");
  // One never sets its result, and the call still succeeds. What counts is the declared return
  // type, not whether an object was assigned.
  EXPECT_EQ(call("one", "1"), "(object)");
  // With 256 calls already on the stack the next would be number 257 and is refused. Plain would
  // also fail for its return type, so getting the budget message proves that depth is checked
  // first.
  state.run.call_stack.resize(256);
  EXPECT_EQ(call("plain", "Undefined1"), "BUDGET: VBA call depth limit exceeded (257; maximum is 256, raise it with set_budgets(max_call_depth=...))");
  // One entry fewer leaves room for this call as number 256, so the return type check is reached
  // and gives its own message again.
  state.run.call_stack.resize(255);
  EXPECT_EQ(call("plain", "1"), "Function 'plain' does not return an object");
}


TEST(ClassCalls, ClassMembersRecordNoEntryOrExitEvents) {
  VmState state = new_vm_state();
  state.run.trace_execution_id = "run";
  state.run.trace_source_hash = "hash";
  // Main uses a Sub, a Function and a Property Let of the instance, so each kind of member call
  // has its chance to record an event.
  auto out = run_project(state, {{"Worker", class_module("Worker", kWorker)},
                                 {"Main", "Sub Main()\nSet w = New Worker\nx = 1\nw.Bump x, 1\ny = w.Same(1, 1)\n"
                                          "w.Level = 2\nEnd Sub\n"}});
  ASSERT_TRUE(out) << out.error();
  Lines calls;
  size_t statements = 0;
  for (const TraceEvent& e : state.run.trace_events) {
    if (e.kind == "entry" || e.kind == "exit") calls.push_back(e.kind + " " + e.detail);
    if (e.kind == "statement") ++statements;
  }
  // Only the standard module's Main leaves an entry and an exit. An extra pair here would mean
  // that a member call had been traced as a procedure call.
  EXPECT_EQ(calls, (Lines{"entry Sub main", "exit Sub main"}));
  EXPECT_GT(statements, 4u);  // the members' own statements are traced
}

TEST(ClassInstances, FieldLetChecksTheBudgetsFirst) {
  VmState state = new_vm_state();
  ASSERT_TRUE(run_project(state, {{"Ok", class_module("Ok", "Public n\n")}, {"Main", "Sub Main()\nEnd Sub\n"}}));
  auto id = create_class_instance(state, "ok");
  ASSERT_TRUE(id);
  // The limit is lowered after the instance is made, so loading the project and creating the
  // instance are not affected by it. The eight-character text is then too long, and the
  // two-character one used later fits.
  state.budgets.max_string_bytes = 4;
  const Value text = Value::str("abcdefgh");
  // The expected text is taken from the budget check itself, so this test compares the order of
  // the checks and does not depend on how the message is worded.
  const std::string budget = check_value_budgets(state, text).error();
  // Both faults are present at once, a text that is too long and a field that does not exist. The
  // budget message must win, and the next call with a short text shows that the missing field is
  // reported once the value is acceptable.
  EXPECT_EQ(assign_instance_field(state, *id, sym(state, "missing"), text).error(), budget);
  EXPECT_EQ(assign_instance_field(state, *id, sym(state, "missing"), Value::str("ab")).error(),
            "'missing': Object doesn't support this property or method");
  EXPECT_TRUE(assign_instance_field(state, *id, sym(state, "n"), Value::str("ab")));
  // The field is read back to show that the accepted value was stored, not just that the call
  // reported success.
  EXPECT_TRUE(value_eq(*get_instance_value_field(state, *id, sym(state, "n")), Value::str("ab")));
}


TEST(ClassCalls, AddAndRemoveStatementsCallTheInstancesSubs) {
  // Add and Remove are also the names of Collection methods, so these statements must look at what
  // the variable holds. For a class instance they have to reach its own Subs, with the usual rules
  // for Private members.
  const char* bag = "Public total\nPublic Sub Add(v)\ntotal = total + v\nEnd Sub\n"
                    "Public Sub Remove(k)\ntotal = total - k\nEnd Sub\n";
  VmState state = new_vm_state();
  // The total goes 0, 5, 9 and then 7 after Remove 2, and is printed before the failing call. Shut
  // has an Add of its own, but it is Private, so the statement is refused as any other outside
  // call would be.
  auto out = run_project(state, {{"Bag", class_module("Bag", bag)},
                                 {"Shut", class_module("Shut", "Private Sub Add(v)\nEnd Sub\n")},
                                 {"Main", "Sub Main()\nSet b = New Bag\nb.total = 0\nb.Add 5\nb.Add 4\nb.Remove 2\n"
                                          "Debug.Print b.total\nSet s = New Shut\ns.Add 1\nEnd Sub\n"}});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "Class member 'add' is Private");
  // The line printed before the failure is still in the log. It is read from the state because the
  // failed result carries just the error.
  EXPECT_EQ(state.run.print_log, (Lines{"7"}));
}

// An object argument is held by no variable while the later arguments are evaluated: a sweep one
// of them starts (Drop empties g and erases the object array) must leave it to the callee.
TEST(ClassRelease, ObjectArgumentsInFlightSurviveASweepStartedByALaterArgument) {
  // Use prints the tag of the object it was given, so it needs the instance still present and not
  // yet ended when the body runs. The copy in Main's module has the same body, which lets both
  // calls expect the same lines.
  const char* holder = "Public Sub Use(ByVal a As Pair, b)\nDebug.Print \"use \" & a.tag\nEnd Sub\n";
  // The two calls go through different routes, one to a Sub of a standard module and one to a
  // method of an instance. Each has to hold its evaluated object arguments until the callee has
  // taken them over.
  for (const char* call : {"Call Use(g, Drop())", "Set o = New Holder\nCall o.Use(g, Drop())"}) {
    VmState state = new_vm_state();
    // Arguments are evaluated from left to right: g is read first, then Drop sets g to Nothing.
    // From that moment the argument being passed is the only hold on the Pair. If it did not count
    // as one, "end g" would be printed before "use g".
    auto out = run_project(
        state, {{"Pair", class_module("Pair", kPair)},
                {"Keeper", class_module("Keeper", kKeeper)},
                {"Holder", class_module("Holder", holder)},
                {"Main", std::string("Dim g As Pair\n"
                                     "Sub Use(ByVal a As Pair, b)\nDebug.Print \"use \" & a.tag\nEnd Sub\n"
                                     "Function Drop()\nSet g = Nothing\nErase sw\nDrop = 1\nEnd Function\n"
                                     "Sub Main()\nDim sw(0) As Object\nSet g = New Pair\ng.tag = \"g\"\n") +
                             call + "\nDebug.Print \"after\"\nErase sw\nEnd Sub\n"}});
    ASSERT_TRUE(out) << call << ": " << out.error();
    // The argument's reference goes when the call returns: the instance ends before the next line.
    EXPECT_EQ(*out, (Lines{"use g", "end g", "after"})) << call;
  }
}

}  // namespace
}  // namespace vorpane::testing
