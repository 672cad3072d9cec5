// The engine's implementation of the command language's hooks: host
// callbacks, the registry and the task handlers.
#pragma once

#include "lang/hooks.h"

namespace fx::engine {

fx::engine::EngineHooks &Hooks();

}  // namespace fx::engine
