// Empty stand-ins for the completion sources not built yet, so the engine
// links and answers with the families it has. A source's own file replaces
// its stand-in here.
#include "ide/completion/sources.hpp"

namespace vandrel::ide::completion {

} // namespace vandrel::ide::completion
