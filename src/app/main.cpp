// Process entry of the `vandrel` executable: the descriptor and SIGPIPE
// guarantees first, then the command-line front end.
#include "app/cli/run_cli.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

int main(int argc, char** argv) {
  vandrel::app::ensure_standard_descriptors();
  vandrel::app::ignore_sigpipe();
#if defined(__GLIBC__)
  // A large document's texts, and the messages that carry them, are blocks
  // of a megabyte or more allocated and freed whole: mapped on their own,
  // they go back to the system when freed. Left to itself the allocator
  // raises this threshold as such blocks come and go (up to 32 MiB), and
  // keeps them in the heap after the document is closed.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // Fixing that threshold also fixes the trim threshold at 128 KiB, and then
  // freeing an answer or a publication of that size handed the pages back
  // and took them again on the next request: a third of a completion's time
  // went to madvise and the TLB flushes behind it. A closed document's memory
  // still goes back, as the close trims in full.
  ::mallopt(M_TRIM_THRESHOLD, 4 << 20);
#endif
  return vandrel::app::run(argc, argv);
}
