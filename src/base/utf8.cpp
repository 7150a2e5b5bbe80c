// UTF-8 decoding lives inline in utf8.hpp; this unit anchors the library.
#include "base/utf8.hpp"
