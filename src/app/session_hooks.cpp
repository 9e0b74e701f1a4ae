#include "app/session_hooks.h"

namespace qdx {

SessionHooks& gf_sessionHooks() {
    static SessionHooks hooks;
    return hooks;
}

}  // namespace qdx
