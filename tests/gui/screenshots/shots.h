// Screenshot registry: each GUI subsystem adds the windows it can show, in a
// shots_<subsystem>.cpp file beside this header; ferrox-screenshots renders
// every registered window to <out>/<language>/<name>.png.
#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace fx::gui::shots {

// Builds the window to render, ready to show (the renderer shows it, lets
// it lay out, grabs it and deletes it).
using Factory = std::function<QWidget*()>;

struct Shot {
  std::string name;  // file name without extension, e.g. "main-menu"
  Factory make;
};

std::vector<Shot>& Registry();

struct Registrar {
  Registrar(const char* name, Factory make) { Registry().push_back({name, std::move(make)}); }
};

}  // namespace fx::gui::shots

#define FX_SHOT_CAT2(a, b) a##b
#define FX_SHOT_CAT(a, b) FX_SHOT_CAT2(a, b)
// FX_SHOT("name", [] { return new MyDialog; });
#define FX_SHOT(name, factory) \
  static ::fx::gui::shots::Registrar FX_SHOT_CAT(g_shot, __LINE__)(name, factory)
