// Code actions of one open document: its diagnostics recomputed for this
// version, joined with the editor's, and every producer run over them.
#include "server/core.hpp"
#include "server/features/code_actions.hpp"

namespace vandrel::server {

CodeActionAnswer Core::code_actions(const CodeActionQuery& query) {
  CodeActionAnswer out;
  const documents::DocumentSnapshot& doc = *query.doc;
  if (!doc.ast) return out;
  out.diagnostics = code_action_diagnostics(query.uri, doc);
  for (const auto& d : query.request_diagnostics) out.diagnostics.push_back(d);
  ide::code_actions::CodeActionInputs in;
  in.text = doc.text;
  in.root = doc.ast.get();
  in.start = std::min(query.start, doc.text.size());
  in.end = std::min(std::max(query.end, in.start), doc.text.size());
  for (const auto& d : out.diagnostics) in.diagnostics.push_back({d.range.start, d.range.end, d.code, d.message});
  out.actions = ide::code_actions::collect_code_actions(in);
  return out;
}

} // namespace vandrel::server
