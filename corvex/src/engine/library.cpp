// libcorvex.so is the engine library fx_corvex_engine taken whole; its
// exports are defined in exports.cpp.
