// Which threads may wait on a child process. The scheduler's read slots
// serve hover, completion and the other quick reads; a child there would
// hold one up to its deadline. A read slot marks its thread for the time it
// runs a request, and the code that would start a child for a request
// (perlcritic for a pull, perltidy for formatting) asks first and keeps to
// its child-free path there: a request routed to a read slot under settings
// that start no child still starts none when the settings change while it
// waits or runs. Unmarked threads (tool and command runners, the mutation
// worker, background work, batch runs) may start children.
#pragma once

namespace vandrel::tools {

// Marks the calling thread as a read slot until the scope ends (nesting
// restores the mark it found).
class ReadSlotScope {
public:
  ReadSlotScope();
  ~ReadSlotScope();
  ReadSlotScope(const ReadSlotScope&) = delete;
  ReadSlotScope& operator=(const ReadSlotScope&) = delete;

private:
  bool previous_;
};

// Whether the calling thread runs a request in a read slot now.
bool on_read_slot();

} // namespace vandrel::tools
