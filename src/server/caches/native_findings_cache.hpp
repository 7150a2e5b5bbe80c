// The provider's findings of each open document's current parse (dead code
// folded in) and the scope analysis made on the way, kept by the run that
// published or answered a pull for them: a code-action request at that
// version reads the very diagnostics the editor shows instead of making
// them again. A new tree or text misses, as a replaced parse must.
// Thread-safety: as `TreeKeyedCache`; the spare list has its own mutex,
// held only to swap a list in or out.
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "ide/diagnostics/diagnostic.hpp"
#include "semantic/scope/scope_issue.hpp"
#include "server/caches/tree_keyed_cache.hpp"

namespace vandrel::server {

struct NativeFindings {
  ide::diagnostics::DiagnosticList native;
  std::vector<semantic::ScopeIssue> scope_issues;
};

class NativeFindingsCache final : public TreeKeyedCache<NativeFindings> {
public:
  // `findings` shared as a value of this cache: when the last reference to
  // them goes (on whichever thread), their records are kept as the spare
  // list rather than freed. A large file's thousand findings are made again
  // on every keystroke, mostly as copies of the last run's: copied into the
  // storage of records no one reads any more, they allocate nothing.
  Value share(NativeFindings findings) const {
    return Value(new NativeFindings(std::move(findings)), [bin = std::weak_ptr<Bin>(bin_)](const NativeFindings* p) {
      std::unique_ptr<const NativeFindings> owned(p);
      if (const auto held = bin.lock()) {
        // The last reference is gone, so nothing reads the list: it was
        // made mutable, and is moved out here.
        held->give(std::move(const_cast<NativeFindings*>(p)->native));
      }
    });
  }

  // The records of the findings released last (their values are to be
  // overwritten), or none; the caller owns them.
  ide::diagnostics::DiagnosticList take_spare() const { return bin_->take(); }

private:
  struct Bin {
    std::mutex mutex;
    ide::diagnostics::DiagnosticList spare;

    void give(ide::diagnostics::DiagnosticList list) {
      // One list at most is kept: the one it replaces is freed after the
      // mutex is released.
      std::lock_guard lock(mutex);
      std::swap(spare, list);
    }
    ide::diagnostics::DiagnosticList take() {
      std::lock_guard lock(mutex);
      return std::exchange(spare, {});
    }
  };
  std::shared_ptr<Bin> bin_ = std::make_shared<Bin>();
};

} // namespace vandrel::server
