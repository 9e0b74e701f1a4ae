/*
 * Text counts as drawable exactly when it is valid UTF-8.
 */
#include "platform/ui/ui_port.h"

#include "core/utf.h"

namespace qdx {

bool Painter::isDrawable(std::string_view s) { return gf_isValidUtf8(s); }

}  // namespace qdx
