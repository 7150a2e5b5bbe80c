// An output stream shared behind a lock (the duplicated stream of a socket
// connection) and the writer thread over it. Thread-safe: every write and
// flush holds the stream's lock.
#pragma once

#include <memory>
#include <mutex>
#include <thread>

#include "base/channel.hpp"
#include "lsp/transport/byte_stream.hpp"
#include "lsp/transport/outbound.hpp"

namespace vandrel::lsp {

class SharedSink {
 public:
  explicit SharedSink(std::unique_ptr<ByteSink> sink) : sink_(std::move(sink)) {}
  bool write_all(std::string_view bytes);
  bool flush();

 private:
  std::mutex mu_;
  std::unique_ptr<ByteSink> sink_;
};

// spawn_writer over a shared stream; the thread keeps the stream alive
// until it ends.
std::thread spawn_writer_shared(base::ChannelReceiver<OutboundMessage> rx, std::shared_ptr<SharedSink> sink);

} // namespace vandrel::lsp
