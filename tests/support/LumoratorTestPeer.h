#pragma once

#include "Lumorator.h"

// Sets what only the engine's loader writes, so that tests can show a load's states directly.
struct LumoratorTestPeer
{
    static void setLoadProgress (Lumorator& engine, float progress) noexcept { engine.setLoadProgress (progress); }
};
