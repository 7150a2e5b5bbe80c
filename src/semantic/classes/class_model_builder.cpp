// The class-model walk: package sections, framework detection, parents,
// roles, the MRO choice and the raw export lists. Member extraction is in
// class_members.cpp, export resolution in exports.cpp.
#include "semantic/classes/class_model.hpp"
#include "semantic/classes/parent_choices.hpp"
#include "semantic/classes/names.hpp"

#include "base/text.hpp"
#include "base/white_space.hpp"

#include <algorithm>

namespace vandrel::semantic::classes {

using parser::Node;
using namespace parser::kinds;

namespace {
// Blocks nest only as deep as the parser allows; this bounds the walk on
// anything else that nests (error partials).
constexpr int kMaxClassDepth = 512;

// Returns a pointer into the tree, not a copy, or null when NODE is no expression statement; the
// caller then works on the statement itself.
const Node* unwrap_statement(const Node& node) {
  if (const auto* es = node.kind.get_if<ExpressionStatement>()) return es->expression.get();
  return nullptr;
}

// A `class NAME;` statement has an empty body block; `class NAME { ... }` a real one.
bool is_block_form_class(const Class& c) {
  // Both forms can carry a body block, so an empty block counts as the statement form only when
  // its location is empty too. `class A {}` has no statements, but its braces take up text, so it
  // is still the block form.
  if (!c.body) return false;
  const auto* block = c.body->kind.get_if<Block>();
  return block && !(block->statements.empty() && c.body->location.empty());
}
} // namespace

std::string_view framework_name(FrameworkKind kind) {
  switch (kind) {
  case FrameworkKind::Moose: return "Moose";
  case FrameworkKind::Moo: return "Moo";
  case FrameworkKind::Mouse: return "Mouse";
  case FrameworkKind::ClassAccessor: return "ClassAccessor";
  case FrameworkKind::ObjectPad: return "ObjectPad";
  case FrameworkKind::NativeClass: return "NativeClass";
  case FrameworkKind::ParentBase: return "ParentBase";
  case FrameworkKind::RoleTiny: return "RoleTiny";
  case FrameworkKind::ClassTiny: return "ClassTiny";
  case FrameworkKind::MojoBase: return "MojoBase";
  }
  // Reached only for a value outside the enumerators, since each of them has its own case.
  return "";
}

// Accepts three spellings of the package's own name: a bare word, a `__PACKAGE__` call without
// arguments, and a string. In package Foo, `__PACKAGE__`, `Foo` and `'Foo'` all match; a string
// that does not normalize to a symbol name does not.
bool initializer_is_current_package(std::string_view package, const Node& node) {
  if (const auto* id = node.kind.get_if<Identifier>()) return id->name == "__PACKAGE__" || id->name == package;
  if (const auto* call = node.kind.get_if<FunctionCall>()) return call->name == "__PACKAGE__" && call->args.empty();
  if (const auto* s = node.kind.get_if<String>()) {
    const auto name = normalize_symbol_name(s->value);
    return name && *name == package;
  }
  return false;
}

std::vector<ClassModel> ClassModelBuilder::build(const Node& root) && {
  visit_node(root, 0);
  // A section is normally emitted when the next one starts or its block ends. The last one has
  // neither, so it is flushed here, before the loops below look through `models_`.
  flush_current_package();
  // Parents a branch picks by what loads: the choice stays open for those
  // who know what loads; `parents` holds the one made when the first
  // required module loads.
  for (auto& package : read_parent_choices(root))
    for (auto& model : models_) {
      // One package name can own several models, because a package may be left and opened again.
      // Each of them gets the choices, which is why the search goes on after a match and `choices`
      // is copied, not moved.
      if (model.name != package.package) continue;
      // The walk went into both branches of an `if`, so `parents` holds the names from each. With
      // parents A, B, C and decided A, B, only C remains as fixed; the predicate below, which says
      // yes to every module, then picks among the choices.
      std::erase_if(model.parents, [&](const std::string& parent) {
        return std::find(package.decided.begin(), package.decided.end(), parent) != package.decided.end();
      });
      model.fixed_parents = std::move(model.parents);
      model.parent_choices = package.choices;
      model.parents = choose_parents(model.parent_choices, model.fixed_parents, [](std::string_view) { return true; });
    }
  // Classes a `use Exception::Class` makes for packages other than its own.
  for (auto& made : exception_models_) {
    // `models_` grows inside this loop, so a second import entry for the same new class finds the
    // model pushed for the first. Only the first model of that name receives the additions.
    const auto it = std::find_if(models_.begin(), models_.end(), [&](const ClassModel& m) { return m.name == made.name; });
    if (it == models_.end()) {
      models_.push_back(std::move(made));
      continue;
    }
    // Parents are added only when absent, so a package that also sets its own @ISA does not list
    // one twice. Methods are appended without such a check.
    for (auto& parent : made.parents)
      if (std::find(it->parents.begin(), it->parents.end(), parent) == it->parents.end()) it->parents.push_back(parent);
    for (auto& method : made.methods) it->methods.push_back(std::move(method));
  }
  return std::move(models_);
}

// Also remembers the choice under the current package name, so that a later `package NAME;` can
// take it up again. `current_package_` must therefore already be the package meant when this is
// called.
void ClassModelBuilder::set_framework(FrameworkKind kind) {
  framework_ = kind;
  package_frameworks_[current_package_] = kind;
}

// Moose's and Mouse's import install `meta` in the package itself
// (B::svref_2object(Class->can('meta'))->GV->STASH is the class): a method
// of the class and its subclasses that the `use` line makes.
void ClassModelBuilder::add_metaclass_method(std::string_view module, base::ByteSpan span) {
  if (is_metaclass_framework(module)) methods_.push_back(MethodInfo{"meta", span, true, std::nullopt});
}

void ClassModelBuilder::detect_framework(const std::string& module, const std::vector<std::string>& args) {
  // Kept apart from the chain below because a role module both marks the package as a role and
  // chooses a framework. The mark stops the flush from adding a base object class.
  // Role::Tiny::With is left out: it sets the framework without making the package a role.
  if (module == "Moose::Role" || module == "Moo::Role" || module == "Mouse::Role" || module == "Role::Tiny")
    role_packages_.insert(current_package_);
  if (module == "Moose" || module == "Moose::Role") set_framework(FrameworkKind::Moose);
  else if (module == "Moo" || module == "Moo::Role") set_framework(FrameworkKind::Moo);
  else if (module == "Mouse" || module == "Mouse::Role") set_framework(FrameworkKind::Mouse);
  else if (module == "Class::Accessor") set_framework(FrameworkKind::ClassAccessor);
  else if (module == "Object::Pad") set_framework(FrameworkKind::ObjectPad);
  else if (module == "Role::Tiny" || module == "Role::Tiny::With") set_framework(FrameworkKind::RoleTiny);
  else if (module == "Class::Tiny" || module == "Class::Tiny::RW") set_framework(FrameworkKind::ClassTiny);
  else if (module == "Exporter") uses_exporter_ = true;
  else if (const auto imported = imported_role(module);
           imported && (framework_ == FrameworkKind::Moo || framework_ == FrameworkKind::Moose ||
                        framework_ == FrameworkKind::Mouse)) {
    // This depends on order: the import counts only when Moo, Moose or Mouse is already in force
    // from an earlier statement. The word it installs is stored per package, so it does not leak
    // into the next one.
    roles_.emplace_back(imported->role);
    has_words_[current_package_] = imported->has_word;
  }
  else if (module == "Mojo::Base") {
    const MojoBaseImport import = read_mojo_base_import(args);
    // The parent and the accessors are separate results: an import can add a parent yet leave the
    // framework as it was.
    if (import.parent) parents_.push_back(*import.parent);
    if (import.has_accessors()) set_framework(FrameworkKind::MojoBase);
  }
  else if (module == "parent" || module == "base") {
    bool class_accessor = false;
    for (const std::string& arg : args) {
      const std::string_view t = base::trim(arg, base::unicode_white_space);
      // Skips options such as `-norequire`, which are not class names.
      if (t.empty() || t[0] == '-') continue;
      for (std::string& name : expand_arg_to_names(t)) {
        // Exporter is a parent like any other: its `import` and
        // `export_to_level` are methods of the class.
        if (name == "Exporter") uses_exporter_ = true;
        // Class::Accessor is noted as the framework and left out of `parents_`. With `use parent
        // 'Class::Accessor'` the parent list stays empty, and the framework alone makes the flush
        // emit a model.
        if (name == "Class::Accessor") class_accessor = true;
        else parents_.push_back(std::move(name));
      }
    }
    // Class::Accessor replaces whatever framework was in force, while ParentBase only fills a gap:
    // after `use Moo`, a `use parent 'Base'` adds the parent and the package stays Moo.
    if (class_accessor) set_framework(FrameworkKind::ClassAccessor);
    else if (!framework_) set_framework(FrameworkKind::ParentBase);
  }
}

void ClassModelBuilder::extract_exception_classes(const std::vector<std::string>& args, base::ByteSpan statement) {
  for (auto& made : read_exception_class_import(args)) {
    std::vector<MethodInfo> methods;
    for (auto& name : made.methods) methods.push_back(MethodInfo{std::move(name), statement, true, std::nullopt});
    // The class may be the package being read, in which case its members join the pending lists.
    // Any other class waits in `exception_models_` until `build` ends, because its own package
    // section may still follow in the file.
    if (made.name == current_package_) {
      for (auto& parent : made.parents) parents_.push_back(std::move(parent));
      for (auto& method : methods) methods_.push_back(std::move(method));
      continue;
    }
    ClassModel model;
    model.name = std::move(made.name);
    model.parents = std::move(made.parents);
    model.methods = std::move(methods);
    exception_models_.push_back(std::move(model));
  }
}

void ClassModelBuilder::extract_isa_from_node(const Node& value) {
  auto names = collect_symbol_names(value);
  // An interpolated name (`"Term::ReadLine::$which"`) is decided at run time.
  std::erase_if(names, [](const std::string& n) { return n.find_first_of("$@") != std::string::npos; });
  // When every name was dropped, the package gains neither a parent nor a framework.
  if (names.empty()) return;
  for (const auto& n : names)
    if (n == "Exporter") uses_exporter_ = true;
  if (!framework_) set_framework(FrameworkKind::ParentBase);
  // Parents accumulate: `@ISA = ('A'); push @ISA, 'B';` gives A, B, and so do two assignments in
  // different branches, which `build` sorts out afterwards.
  for (auto& n : names) parents_.push_back(std::move(n));
}

void ClassModelBuilder::record_assignment(const Node& variable_node, const Node* value, bool declaration) {
  const auto* v = variable_node.kind.get_if<Variable>();
  if (!v) return;
  // A scalar matters only as an alias of the package: `my $class = __PACKAGE__;` records `class`,
  // without the sigil. A later plain assignment to the scalar records nothing.
  if (v->sigil == "$") {
    if (declaration && value && initializer_is_current_package(current_package_, *value))
      package_aliases_.insert(v->name);
    return;
  }
  if (!value) return;
  if (v->sigil == "@" && v->name == "EXPORT_OK") {
    for (auto& n : collect_symbol_names(*value)) export_ok_list_.push_back(std::move(n));
  } else if (v->sigil == "@" && v->name == "EXPORT") {
    for (auto& n : collect_symbol_names(*value)) export_list_.push_back(std::move(n));
  } else if (v->sigil == "@" && is_package_isa_name(v->name, current_package_)) {
    extract_isa_from_node(*value);
  } else if (v->sigil == "%" && v->name == "EXPORT_TAGS") {
    merge_export_tags(export_tags_, collect_export_tags(*value));
  }
}

// Dispatches on the node's kind. A kind without a branch ends the walk there, its children unread,
// so a new construct that can hold declarations needs its own branch. Each descent passes `depth +
// 1`; beyond the limit the subtree is skipped without an error.
void ClassModelBuilder::visit_node(const Node& node, int depth) {
  if (depth > kMaxClassDepth) return;
  if (const auto* p = node.kind.get_if<Program>()) {
    visit_statement_list(p->statements, depth + 1);
  } else if (const auto* b = node.kind.get_if<Block>()) {
    // A `package NAME;` inside a block ends with the block.
    const std::string saved_package = current_package_;
    const auto saved_framework = framework_;
    const bool saved_c3 = uses_c3_, saved_exporter = uses_exporter_;
    visit_statement_list(b->statements, depth + 1);
    // The state is put back only when the block ended in another package. Otherwise what the block
    // set stays, so a BEGIN block can set @ISA or the framework for the code around it. In
    // `package A; { package B; } ...` the section of A was flushed when B began, so the statements
    // after the block open a second section of A.
    if (current_package_ != saved_package) {
      flush_current_package();
      current_package_ = saved_package;
      framework_ = saved_framework;
      uses_c3_ = saved_c3;
      uses_exporter_ = saved_exporter;
    }
  } else if (const auto* es = node.kind.get_if<ExpressionStatement>()) {
    if (!es->expression) return;
    // `push @ISA, 'A', 'B'` adds parents just as an assignment does: the first argument is the
    // target and each later one is read as a value. A push to another array falls through to the
    // general walk.
    if (const auto* call = es->expression->kind.get_if<FunctionCall>(); call && call->name == "push" && !call->args.empty()) {
      const auto* target = call->args[0].kind.get_if<Variable>();
      if (target && target->sigil == "@" && is_package_isa_name(target->name, current_package_)) {
        for (std::size_t i = 1; i < call->args.size(); ++i) extract_isa_from_node(call->args[i]);
        return;
      }
    }
    visit_node(*es->expression, depth + 1);
  } else if (const auto* decl = node.kind.get_if<VariableDeclaration>()) {
    const auto [variable, initializer] = decl->declared_and_initializer();
    if (variable) record_assignment(*variable, initializer, true);
  } else if (const auto* list = node.kind.get_if<VariableListDeclaration>()) {
    // `our ($VERSION, @ISA) = ('1.0', 'Base')`: @ISA takes its share.
    if (list->initializer) {
      // `my` and `state` make lexical variables, which are not the package's @ISA, so the helper
      // is told which kind of declaration it reads.
      const bool lexical = list->declarator == "my" || list->declarator == "state";
      for (const Node* value : list_assignment_values(list->variables, *list->initializer, "ISA", lexical))
        extract_isa_from_node(*value);
    }
  } else if (const auto* assign = node.kind.get_if<Assignment>()) {
    // The left side comes in two shapes: a single variable, or a parenthesized list held as an
    // array literal. In the list, only the values that fall to @ISA are read.
    if (assign->lhs && assign->lhs->kind.is<Variable>()) record_assignment(*assign->lhs, assign->rhs.get(), false);
    if (const auto* targets = assign->lhs ? assign->lhs->kind.get_if<ArrayLiteral>() : nullptr; targets && assign->rhs)
      for (const Node* value : list_assignment_values(targets->elements, *assign->rhs, "ISA", false))
        extract_isa_from_node(*value);
  } else if (const auto* sub = node.kind.get_if<Subroutine>()) {
    // An anonymous sub adds no method, but its body is still walked, as it can hold assignments or
    // named subs.
    if (sub->name) methods_.push_back(MethodInfo{*sub->name, node.location, false, std::nullopt});
    if (sub->body) visit_node(*sub->body, depth + 1);
  } else if (const auto* method = node.kind.get_if<Method>()) {
    methods_.push_back(MethodInfo{method->name, node.location, false, std::nullopt});
    if (method->body) visit_node(*method->body, depth + 1);
  } else if (const auto* pkg = node.kind.get_if<Package>()) {
    // The outer state must be saved first, because the lines below overwrite it, and the flush
    // must run before the name changes, because it labels the model with `current_package_`.
    const std::string saved_package = current_package_;
    const auto saved_framework = framework_;
    const bool saved_c3 = uses_c3_, saved_exporter = uses_exporter_;
    flush_current_package();
    current_package_ = pkg->name;
    // Reopening a package brings its framework back: in `package A; use Moo; package B; package
    // A;` the second section of A is Moo again, with no second `use`.
    const auto it = package_frameworks_.find(pkg->name);
    framework_ = it == package_frameworks_.end() ? std::nullopt : std::optional(it->second);
    uses_c3_ = false;
    uses_exporter_ = false;
    // Without a block the new package stays in force until another package or class begins, the
    // enclosing block ends or the file does.
    if (pkg->block) {
      // `package NAME { ... }` applies to its block only.
      visit_node(*pkg->block, depth + 1);
      flush_current_package();
      current_package_ = saved_package;
      framework_ = saved_framework;
      uses_c3_ = saved_c3;
      uses_exporter_ = saved_exporter;
    }
  } else if (const auto* use = node.kind.get_if<Use>()) {
    // A statement list handles its own `use` nodes, including the arguments of mro and the
    // Class::Tiny attributes. This branch serves a `use` reached directly, such as the partial of
    // an error node.
    detect_framework(std::string(use_module_name(use->module)), use->args);
    add_metaclass_method(use_module_name(use->module), node.location);
    if (use_module_name(use->module) == "Exception::Class") extract_exception_classes(use->args, node.location);
  } else if (const auto* no = node.kind.get_if<No>()) {
    if (no->module == "mro") uses_c3_ = false;
  } else if (const auto* cls = node.kind.get_if<Class>()) {
    const std::string saved_package = current_package_;
    const auto saved_framework = framework_;
    const bool saved_c3 = uses_c3_, saved_exporter = uses_exporter_;
    flush_current_package();
    current_package_ = cls->name;
    // The flush leaves `framework_` alone, so this still sees the framework of the surrounding
    // code: after `use Object::Pad`, a `class` is an Object::Pad class, otherwise a native one.
    const FrameworkKind kind = framework_ == FrameworkKind::ObjectPad ? FrameworkKind::ObjectPad : FrameworkKind::NativeClass;
    set_framework(kind);
    uses_c3_ = false;
    package_aliases_.clear();
    for (const auto& parent : cls->parents) parents_.push_back(parent);
    if (cls->body) {
      const bool block_form = is_block_form_class(*cls);
      // Only the block form closes its class here and restores the outer package. After `class
      // NAME;` the following statements belong to the class, so its state is kept.
      if (const auto* body = cls->body->kind.get_if<Block>(); body && block_form) {
        visit_statement_list(body->statements, depth + 1);
        flush_current_package();
        current_package_ = saved_package;
        framework_ = saved_framework;
        uses_c3_ = saved_c3;
        uses_exporter_ = saved_exporter;
      } else if (!block_form) {
        visit_node(*cls->body, depth + 1);
      }
    }
  } else if (const auto* err = node.kind.get_if<Error>()) {
    if (err->partial) visit_node(*err->partial, depth + 1);
  } else if (const auto* loop = node.kind.get_if<Foreach>()) {
    // Its body runs once per element: a `has $_` there declares each name.
    if (!loop->variable || !loop->list || !loop->body) return;
    auto names = read_loop_names(*loop->variable, *loop->list);
    // A loop over a named array has no literal words in its list, so the arrays recorded so far in
    // the file supply them.
    if (names) take_array_names(*names, *loop->list, literal_arrays_);
    if (names) loops_.push_back(std::move(*names));
    visit_node(*loop->body, depth + 1);
    // The optional still holds a value after its content was moved out, so this test gives the
    // same answer as at the push, and pushes and pops stay paired. Testing the content instead
    // would leave the loop on the stack.
    if (names) loops_.pop_back();
  } else if (const auto* phase = node.kind.get_if<PhaseBlock>()) {
    // `BEGIN { @ISA = qw(Exporter) }` (Data::Dumper) sets @ISA as the file
    // loads; an END block runs only when the program ends.
    if (phase->phase != "END" && phase->block) visit_node(*phase->block, depth + 1);
  } else if (const auto* eval = node.kind.get_if<Eval>()) {
    // `eval { require Digest::base; @ISA = qw/Digest::base/ }` (Digest::MD5).
    if (eval->block) visit_node(*eval->block, depth + 1);
  } else if (const auto* if_ = node.kind.get_if<If>()) {
    // The condition is walked too, since it can hold an `eval` block that sets @ISA. Both branches
    // are read because which one runs is not known here.
    if (if_->condition) visit_node(*if_->condition, depth + 1);
    if (if_->then_branch) visit_node(*if_->then_branch, depth + 1);
    if (if_->else_branch) visit_node(*if_->else_branch, depth + 1);
  }
}

// Walks by index because one step may take several statements. The order matters: `use` lines
// first, so that the framework they set governs the statements after them, then Object::Pad
// members, then accessor makers and framework patterns, and the general walk for what is left.
void ClassModelBuilder::visit_statement_list(const std::vector<Node>& statements, int depth) {
  std::size_t i = 0;
  while (i < statements.size()) {
    const Node& statement = statements[i];
    if (const auto* use = statement.kind.get_if<Use>()) {
      // Starts at one so that the loop moves on; the Class::Tiny step may raise it to take in
      // statements after the `use`.
      std::size_t consumed = 1;
      if (use->module == "mro") {
        bool decided = false;
        for (const std::string& arg : use->args) {
          // Strips outer white space first and then the quotes, so `'c3'` compares as c3. The
          // first argument that names an order wins; others leave the setting unchanged.
          std::string_view t = base::trim(arg, base::unicode_white_space);
          t = base::trim(t, '\'');
          t = base::trim(t, '"');
          if (t == "dfs") {
            uses_c3_ = false;
            decided = true;
            break;
          }
          if (t == "c3") {
            uses_c3_ = true;
            decided = true;
            break;
          }
        }
        if (use->args.empty() && !decided) uses_c3_ = false;
      }
      detect_framework(std::string(use_module_name(use->module)), use->args);
      add_metaclass_method(use_module_name(use->module), statement.location);
      if (use_module_name(use->module) == "Exception::Class") extract_exception_classes(use->args, statement.location);
      if (use->module == "Class::Tiny" || use->module == "Class::Tiny::RW")
        extract_class_tiny(statement, statements, i, consumed);
      i += consumed;
      continue;
    }
    if (framework_ == FrameworkKind::ObjectPad) {
      const Node* inner = unwrap_statement(statement);
      const Node& s = inner ? *inner : statement;
      if (const auto* decl = s.kind.get_if<VariableDeclaration>(); decl && decl->declarator == "field") {
        const auto* var = decl->variable ? decl->variable->kind.get_if<Variable>() : nullptr;
        // Only scalar fields are extracted here; array and hash fields go on to the steps below.
        if (var && var->sigil == "$") {
          extract_field(statement, *decl);
          ++i;
          continue;
        }
      }
      const Node* adjust_body = nullptr;
      bool adjust = false;
      if (const auto* sub = s.kind.get_if<Subroutine>(); sub && sub->name && *sub->name == "ADJUST") {
        adjust = true;
        adjust_body = sub->body.get();
      } else if (const auto* m = s.kind.get_if<Method>(); m && m->name == "ADJUST") {
        adjust = true;
        adjust_body = m->body.get();
      }
      if (adjust) {
        // ADJUST blocks get their own list and skip the general walk of the statement, which would
        // enter them in `methods_`. A class may have several, and each is kept. The body is still
        // walked for what it declares.
        adjust_blocks_.push_back(MethodInfo{"ADJUST", s.location, true, std::nullopt});
        if (adjust_body) visit_node(*adjust_body, depth + 1);
        ++i;
        continue;
      }
    }
    // Recorded before the makers are tried, and whether or not a framework is in force, so that a
    // maker further down can be given the array by name.
    record_literal_array(statement);
    if (try_formfu_maker(statement)) {
      ++i;
      continue;
    }
    if (!framework_) {
      visit_node(statement, depth + 1);
      ++i;
      continue;
    }
    // Zero means no pattern applied and the statement goes to the general walk. A matched
    // statement skips that walk, so the pattern step has to record everything it needs from it.
    if (const std::size_t consumed = try_framework_patterns(statements, i)) {
      i += consumed;
      continue;
    }
    visit_node(statement, depth + 1);
    ++i;
  }
}

void ClassModelBuilder::flush_current_package() {
  // Subs alone do not make a class: a package with only methods, or one that loads Exporter but
  // has no export list or tag, gives no model. A framework, a parent, a member or an export does.
  const bool emit = framework_ || makes_accessors_ || !attributes_.empty() || !fields_.empty() || !parents_.empty() ||
                    !adjust_blocks_.empty() || !export_list_.empty() || !export_ok_list_.empty() || !export_tags_.empty();
  makes_accessors_ = false;
  if (!emit) {
    // The next package fills the same lists, so a dropped section must empty them all, or its subs
    // would turn up as methods of the package after it.
    attributes_.clear();
    fields_.clear();
    methods_.clear();
    adjust_blocks_.clear();
    parents_.clear();
    roles_.clear();
    modifiers_.clear();
    export_list_.clear();
    export_ok_list_.clear();
    export_tags_.clear();
    package_aliases_.clear();
    uses_c3_ = false;
    uses_exporter_ = false;
    return;
  }
  // Moo, Moose and Mouse put their base object class in @ISA when the class
  // extends nothing; a role has no @ISA of its own.
  if (parents_.empty() && framework_ && !role_packages_.contains(current_package_)) {
    if (*framework_ == FrameworkKind::Moo) parents_.emplace_back("Moo::Object");
    else if (*framework_ == FrameworkKind::Moose) parents_.emplace_back("Moose::Object");
    else if (*framework_ == FrameworkKind::Mouse) parents_.emplace_back("Mouse::Object");
  }
  ClassModel model;
  // Must run before the exchanges below, which empty the methods and lists it reads. Assembling
  // empties the tags itself; the other branch clears them by hand, so that neither path carries
  // tags into the next package.
  if (uses_exporter_) model.exporter = assemble_exporter_metadata(methods_, export_list_, export_ok_list_, export_tags_);
  else export_tags_.clear();
  model.name = current_package_;
  // `std::exchange` hands the content to the model and leaves an empty list behind, ready for the
  // next section.
  model.attributes = std::exchange(attributes_, {});
  model.fields = std::exchange(fields_, {});
  model.methods = std::exchange(methods_, {});
  model.adjust_blocks = std::exchange(adjust_blocks_, {});
  model.parents = std::exchange(parents_, {});
  model.roles = std::exchange(roles_, {});
  model.modifiers = std::exchange(modifiers_, {});
  model.export_list = std::exchange(export_list_, {});
  model.export_ok_list = std::exchange(export_ok_list_, {});
  model.uses_c3 = uses_c3_;
  // Copied, not reset: the `package` and `class` branches set `framework_` and `uses_c3_` for the
  // section that follows, and `class` still reads the old framework after this flush.
  model.framework = framework_;
  model.role = role_packages_.contains(current_package_);
  models_.push_back(std::move(model));
  package_aliases_.clear();
}

} // namespace vandrel::semantic::classes
