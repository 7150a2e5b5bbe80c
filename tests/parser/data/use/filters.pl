use Filter::Simple;
use Filter::Simple 0.91;
use Filter::Util::Call;
use Filter::Crypto;
