// The shared stream and its writer thread.
#include "lsp/transport/shared_writer.hpp"

namespace vandrel::lsp {

namespace {

// Lets several owners use one output stream. spawn_writer wants a ByteSink of its own, so
// SharedSinkRef plays that part and forwards to the SharedSink it co-owns, which takes its mutex
// around each call.
class SharedSinkRef final : public ByteSink {
 public:
  explicit SharedSinkRef(std::shared_ptr<SharedSink> shared) : shared_(std::move(shared)) {}
  bool write_all(std::string_view bytes) override { return shared_->write_all(bytes); }
  bool flush() override { return shared_->flush(); }

 private:
  std::shared_ptr<SharedSink> shared_;
};

} // namespace

bool SharedSink::write_all(std::string_view bytes) {
  // Held for this call only: two writes in a row are not one unit.
  std::lock_guard lock(mu_);
  return sink_->write_all(bytes);
}

bool SharedSink::flush() {
  std::lock_guard lock(mu_);
  return sink_->flush();
}

std::thread spawn_writer_shared(base::ChannelReceiver<OutboundMessage> rx, std::shared_ptr<SharedSink> sink) {
  return spawn_writer(std::move(rx), std::make_unique<SharedSinkRef>(std::move(sink)));
}

} // namespace vandrel::lsp
